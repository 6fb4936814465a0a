// Reading a directory: every entry once, its kind, and the listing order.
#include "qcmd/names/directory_entries.h"
#include "qcmd/names/names.h"
#include "qcmd/os/fs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <random>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// The listing order spelt out byte by byte, to hold the quick one to.
bool reference_less(std::string const& a, std::string const& b)
{
    // Folds only a to z, and the unsigned result puts bytes above 127 last. Folding goes up, not
    // down: 'a' (97) becomes 65 and so comes before '_' (95), which lower case would reverse.
    auto upper = [](char c) { return static_cast<unsigned char>(c >= 'a' && c <= 'z' ? c - 32 : c); };
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i)
        if (upper(a[i]) != upper(b[i]))
            return upper(a[i]) < upper(b[i]);
    // One name is the start of the other here, so the shorter goes first: "abcdefg" before
    // "abcdefgh".
    if (a.size() != b.size())
        return a.size() < b.size();
    // Names that differ only in case are ordered by their raw bytes, "A" before "a". Without this
    // tie-break they would count as equal, and std::sort could leave them in either order.
    return a < b;
}

// Every entry gets the same kind, so the resulting order can rest on the names alone.
std::vector<std::string> sorted_names(std::vector<std::string> names)
{
    std::vector<qcmd::DirectoryEntry> entries;
    for (auto& name : names)
        entries.push_back({ name, false });
    qcmd::sort_entries(entries);
    std::vector<std::string> result;
    for (auto& entry : entries)
        result.push_back(entry.name);
    return result;
}

TEST(QcmdDirectoryRead, SortsInListingOrder)
{
    // Names alike in their first eight bytes, or in all but case, or one
    // the start of another; bytes above 127 and '_' after the capitals.
    std::vector<std::string> names { "abcdefgh", "ABCDEFGH", "abcdefghi", "abcdefgH2", "abcdefgh1",
        "abcdefg", "ABCDEFG_", "abcdefgZ", "a", "A", "_", "Z", "z", "\xc3\xa9t\xc3\xa9", "\xc3\xa9T",
        "f00123.h", "f00124.h", "F00123.H", "x\x01", "x", "longer name with spaces 1",
        "longer name with spaces 2", "LONGER NAME WITH SPACES 1" };
    std::mt19937 random(25);
    // Twelve characters, some of them case pairs, make shared beginnings and near-equal names
    // frequent. Lengths of 1 to 12 fall on both sides of eight bytes.
    std::string const letters = "aAbB._zZ\x7f\x80\xff~";
    for (int i = 0; i < 2000; ++i) {
        std::string name(1 + random() % 12, ' ');
        for (auto& c : name)
            c = letters[random() % letters.size()];
        names.push_back(name);
    }
    std::set<std::string> distinct(names.begin(), names.end());
    std::vector<std::string> expected(distinct.begin(), distinct.end());
    std::sort(expected.begin(), expected.end(), reference_less);
    std::vector<std::string> shuffled = expected;
    std::shuffle(shuffled.begin(), shuffled.end(), random);
    EXPECT_EQ(sorted_names(shuffled), expected);
    // The comparison used by itself must agree with sort_entries, so both are held to the same
    // expected list.
    std::vector<std::string> by_name_less = shuffled;
    std::sort(by_name_less.begin(), by_name_less.end(), qcmd::name_less);
    EXPECT_EQ(by_name_less, expected);
}

class QcmdDirectoryOnDisk : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp writes the final name over the X's, so this must be a writable array and not a
        // pointer to a literal.
        char pattern[] = "/tmp/qcmd-directory-read-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        top_ = pattern;
    }
    void TearDown() override
    {
        // A failed mkdtemp leaves top_ empty, and TearDown still runs after a fatal failure in
        // SetUp.
        if (top_.empty())
            return;
        std::string command = "rm -rf -- '" + top_ + "'";
        (void)std::system(command.c_str());
    }
    std::string top_;
};

TEST_F(QcmdDirectoryOnDisk, ReadsEveryEntryOnceWithItsKind)
{
    // More names than one read of the system takes, long ones among them.
    std::set<std::string> files;
    for (int i = 0; i < 3000; ++i) {
        // The number keeps names distinct while the padding runs from 0 to 120 bytes: i = 8 gives
        // 8 % 7 * 20 = 20 x's.
        std::string name = "file " + std::to_string(i) + std::string(i % 7 * 20, 'x') + ".h";
        int fd = ::open((top_ + "/" + name).c_str(), O_CREAT | O_WRONLY, 0644);
        ASSERT_GE(fd, 0);
        ::close(fd);
        files.insert(name);
    }
    ASSERT_EQ(::mkdir((top_ + "/sub").c_str(), 0755), 0);
    ASSERT_EQ(::symlink("sub", (top_ + "/link to sub").c_str()), 0);
    ASSERT_EQ(::mkfifo((top_ + "/fifo").c_str(), 0644), 0);
    ASSERT_EQ(::symlink("nowhere", (top_ + "/broken").c_str()), 0);

    auto directory = qcmd::fs::Directory::open(top_);
    ASSERT_TRUE(directory);
    std::vector<qcmd::DirectoryEntry> entries;
    ASSERT_TRUE((*directory)->read(entries));
    // A multiset keeps repeats, so an entry returned twice fails the comparison below; a set would
    // hide it.
    std::multiset<std::string> seen;
    for (auto const& entry : entries) {
        seen.insert(entry.name);
        // "link to sub" must report false: the kind is that of the link itself, not of its target.
        EXPECT_EQ(entry.is_directory, entry.name == "sub") << entry.name;
    }
    auto expected = files;
    expected.insert({ "sub", "link to sub", "fifo", "broken" });
    EXPECT_EQ(seen, std::multiset<std::string>(expected.begin(), expected.end()));

    // Read again (as the walk does when a thread gave up on a directory
    // halfway): every entry again, from the first one.
    std::vector<qcmd::DirectoryEntry> again;
    ASSERT_TRUE((*directory)->read(again));
    ASSERT_EQ(again.size(), entries.size());
    // The order is compared too, which holds because nothing changes the directory between the two
    // reads.
    for (std::size_t i = 0; i < again.size(); ++i)
        EXPECT_EQ(again[i].name, entries[i].name);

    // Below: only a real directory opens; a link to one does not.
    EXPECT_TRUE((*directory)->open_below("sub"));
    auto through_link = (*directory)->open_below("link to sub");
    ASSERT_FALSE(through_link);
    // With O_NOFOLLOW alone a link gives ELOOP; with O_DIRECTORY added Linux gives ENOTDIR. Either
    // counts as a refusal.
    EXPECT_TRUE(through_link.error() == ELOOP || through_link.error() == ENOTDIR);
    // Must spell a name the loop above made: i = 1 gives 1 % 7 * 20 = 20 x's.
    auto file = (*directory)->open_below("file 1" + std::string(20, 'x') + ".h");
    ASSERT_FALSE(file);
    EXPECT_EQ(file.error(), ENOTDIR);
    auto empty = (*directory)->open_below("sub");
    ASSERT_TRUE(empty);
    std::vector<qcmd::DirectoryEntry> none;
    // An empty directory is a successful read with no entries, so "." and ".." must not appear
    // either.
    EXPECT_TRUE((*empty)->read(none));
    EXPECT_TRUE(none.empty());
}

TEST_F(QcmdDirectoryOnDisk, OpenFailsAsTheSystemSays)
{
    int fd = ::open((top_ + "/file").c_str(), O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(fd, 0);
    ::close(fd);
    // Nobody writes to this FIFO, so a plain blocking open for reading would hang the test instead
    // of returning ENOTDIR.
    ASSERT_EQ(::mkfifo((top_ + "/fifo").c_str(), 0644), 0);
    struct Case {
        char const* name;
        int error;
    } const cases[] = { { "/file", ENOTDIR }, { "/missing", ENOENT }, { "/fifo", ENOTDIR }, { "/file/below", ENOTDIR } };
    for (auto const& c : cases) {
        auto opened = qcmd::fs::Directory::open(top_ + c.name);
        ASSERT_FALSE(opened) << c.name;
        EXPECT_EQ(opened.error(), c.error) << c.name;
    }
    // A link to a directory is followed at the top.
    ASSERT_EQ(::symlink(".", (top_ + "/self").c_str()), 0);
    // The target "." is resolved from the directory holding the link, so this path leads back to
    // top_. open_below, by contrast, must refuse a link.
    EXPECT_TRUE(qcmd::fs::Directory::open(top_ + "/self"));
}

}
