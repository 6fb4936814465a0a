// The shared directory's rules on real files: which links are followed, which files are written, which removed.
#include "platform/posix/sticky_directory.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using platform::posix::open_guarded;
using platform::posix::removal_refused;

// Three parties by role; the numbers need no account, root may take any.
constexpr uid_t kRoot = 0;
constexpr uid_t kNobody = 65534;
constexpr uid_t kThird = 54321;

// Tells the outcomes apart: these bytes still there mean the file was not cut, an empty file means
// it was.
const std::string kTheirs = "their bytes\n";

// A file that cannot be opened yields a text that equals neither kTheirs nor the empty string, so
// a missing file cannot pass for an untouched or a cut one.
std::string contents(const std::string& path) {
    std::string bytes;
    int fd = ::open(path.c_str(), O_RDONLY);
    if (fd < 0) return "<unreadable>";
    char buffer[256];
    // Reads in pieces of up to 256 bytes until read returns 0 at the end or -1 on an error.
    for (ssize_t got; (got = ::read(fd, buffer, sizeof buffer)) > 0;) bytes.append(buffer, static_cast<size_t>(got));
    ::close(fd);
    return bytes;
}

// Creates the file or replaces its whole content. The umask can take bits away from 0666, so
// callers that need the exact mode set it with chmod afterwards. A failed ASSERT leaves only this
// helper, not the calling test.
void put(const std::string& path, const std::string& bytes) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    ASSERT_GE(fd, 0) << path;
    ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    ::close(fd);
}

// Gives each test a scratch directory and a file for links to point to. The process starts as root
// and changes only its effective user, so it can come back to root at any time.
class StickyDirectory : public ::testing::Test {
protected:
    void SetUp() override {
        if (::geteuid() != 0) GTEST_SKIP() << "needs root, to make files of other users";
        // A writable array, since mkdtemp replaces the X's in place.
        char name[] = "/tmp/sticky_directory_test.XXXXXX";
        ASSERT_NE(::mkdtemp(name), nullptr);
        scratch_ = name;
        ::chmod(scratch_.c_str(), 0755);  // reachable by the other users
        // What a link points to: a file any of the users may write.
        victim_ = scratch_ + "/victim";
        put(victim_, kTheirs);
        ::chmod(victim_.c_str(), 0666);
    }
    void TearDown() override {
        // GoogleTest calls TearDown even after a skip or a failed ASSERT, so the effective user
        // may still be another one. Root comes back first, because removing the other users'
        // entries needs it.
        if (::geteuid() != 0) ::seteuid(0);
        // The path is still empty when SetUp skipped the test before making a directory.
        if (!scratch_.empty()) std::filesystem::remove_all(scratch_);
    }

    // A fresh directory of that owner and mode, as its own path.
    std::string directory(uid_t owner, mode_t mode) {
        // The number goes up with each call, so every case starts in an empty directory without
        // the entry of the case before.
        auto path = scratch_ + "/d" + std::to_string(++directories_);
        EXPECT_EQ(::mkdir(path.c_str(), 0700), 0);
        EXPECT_EQ(::chown(path.c_str(), owner, 0), 0);
        // The mode is set by chmod and not by mkdir, whose mode the umask cuts down; 01777 has to
        // arrive with all its bits.
        EXPECT_EQ(::chmod(path.c_str(), mode), 0);
        return path;
    }

    std::string scratch_;
    std::string victim_;
    int directories_ = 0;
};

// What lies under the name beforehand: nothing, a regular file, or a symbolic link to the victim
// file.
enum class Entry { none, regular, link };

// In a sticky directory that others may write, an entry is refused if it belongs neither to the
// user nor to the directory's owner. For a regular file this holds only when it is opened for
// writing; for a link it holds for reading too. Without the sticky bit (0777), or where others may
// not write (01775), the same entry is opened.
TEST_F(StickyDirectory, WhatIsOpened) {
    constexpr int kWrite = O_WRONLY | O_CREAT | O_TRUNC;
    constexpr int kAppend = O_WRONLY | O_CREAT | O_APPEND;
    constexpr int kRead = O_RDONLY;
    struct Case {
        const char* what;
        uid_t user;
        uid_t directory_owner;
        mode_t directory_mode;
        Entry entry;
        uid_t entry_owner;
        int flags;
        bool opened;
    };
    const Case cases[] = {
        {"another user's file in root's 1777", kRoot, kRoot, 01777, Entry::regular, kNobody, kWrite, false},
        {"the same, appended to", kRoot, kRoot, 01777, Entry::regular, kNobody, kAppend, false},
        {"the same, only read", kRoot, kRoot, 01777, Entry::regular, kNobody, kRead, true},
        {"the user's own file", kRoot, kRoot, 01777, Entry::regular, kRoot, kWrite, true},
        {"the directory owner's file", kRoot, kNobody, 01777, Entry::regular, kNobody, kWrite, true},
        {"another user's file, not sticky", kRoot, kRoot, 0777, Entry::regular, kNobody, kWrite, true},
        {"another user's file, sticky, others may not write", kRoot, kRoot, 01775, Entry::regular, kNobody,
         kWrite, true},
        {"a third user's file, as a user", kNobody, kRoot, 01777, Entry::regular, kThird, kAppend, false},
        {"the root-owned directory's own owner's file, as a user", kNobody, kRoot, 01777, Entry::regular, kRoot,
         kWrite, true},
        {"a new file", kNobody, kRoot, 01777, Entry::none, kNobody, kWrite, true},
        {"another user's link", kRoot, kRoot, 01777, Entry::link, kNobody, kWrite, false},
        {"another user's link, only read", kRoot, kRoot, 01777, Entry::link, kNobody, kRead, false},
        {"the user's own link", kRoot, kRoot, 01777, Entry::link, kRoot, kWrite, true},
        {"the directory owner's link", kRoot, kNobody, 01777, Entry::link, kNobody, kWrite, true},
        {"another user's link, not sticky", kRoot, kRoot, 0777, Entry::link, kNobody, kWrite, true},
        {"a third user's link, as a user", kNobody, kRoot, 01777, Entry::link, kThird, kAppend, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Written anew for each case, since an allowed open through a link has cut the file to
        // nothing.
        put(victim_, kTheirs);
        auto dir = directory(c.directory_owner, c.directory_mode);
        auto name = dir + "/quorbisk.out";
        // The file the open would write: the entry itself, or what the link names.
        auto written = c.entry == Entry::link ? victim_ : name;
        if (c.entry == Entry::regular) {
            put(name, kTheirs);
            // With 0666 the plain permission bits let every user write, so a refusal can only come
            // from the ownership rule.
            ASSERT_EQ(::chmod(name.c_str(), 0666), 0);
            ASSERT_EQ(::chown(name.c_str(), c.entry_owner, 0), 0);
        } else if (c.entry == Entry::link) {
            ASSERT_EQ(::symlink(victim_.c_str(), name.c_str()), 0);
            // lchown changes the owner of the link itself; chown would follow it and change the
            // victim.
            ASSERT_EQ(::lchown(name.c_str(), c.entry_owner, 0), 0);
        }
        // Only the guarded open runs as the case's user. The set-up before it and the checks after
        // it need root.
        ASSERT_EQ(::seteuid(c.user), 0);
        int fd = open_guarded(name, c.flags, 0666);
        // Saved at once, because the seteuid that follows may overwrite errno.
        int error = errno;
        ASSERT_EQ(::seteuid(0), 0);
        if (!c.opened) {
            EXPECT_EQ(fd, -1);
            EXPECT_EQ(error, EACCES);
            // The refused flags include O_TRUNC, so this also shows that the refusal comes before
            // anything is cut.
            EXPECT_EQ(contents(written), kTheirs) << "a refused file keeps its bytes";
            continue;
        }
        ASSERT_GE(fd, 0) << std::strerror(error);
        ::close(fd);
        bool cut = (c.flags & O_TRUNC) != 0;
        // A new file is empty and so is one opened with O_TRUNC. Among the cases that open, only
        // the plain read leaves the old bytes.
        EXPECT_EQ(contents(written), c.entry == Entry::none || cut ? "" : kTheirs);
        if (c.entry == Entry::link) {
            // lstat looks at the entry itself where stat would follow the link, so a link replaced
            // by a regular file would be noticed here.
            struct stat link {};
            EXPECT_EQ(::lstat(name.c_str(), &link), 0);
            EXPECT_TRUE(S_ISLNK(link.st_mode)) << "the link stays a link";
        }
    }
}

// Runs as root throughout, so "the user" in these rows is root. A foreign link may go although
// opening it is refused above: removing takes away the link itself and never touches what it
// points to.
TEST_F(StickyDirectory, WhatIsRemoved) {
    struct Case {
        const char* what;
        uid_t directory_owner;
        mode_t directory_mode;
        Entry entry;
        uid_t entry_owner;
        // The errno value expected from removal_refused, or 0 if the entry may be removed. A name
        // with nothing behind it counts as 0 too.
        int refused;
    };
    const Case cases[] = {
        {"another user's file in root's 1777", kRoot, 01777, Entry::regular, kNobody, EACCES},
        {"another user's link: removed, never followed", kRoot, 01777, Entry::link, kNobody, 0},
        {"the user's own file", kRoot, 01777, Entry::regular, kRoot, 0},
        {"the directory owner's file", kNobody, 01777, Entry::regular, kNobody, 0},
        {"another user's file, not sticky", kRoot, 0777, Entry::regular, kNobody, 0},
        {"nothing there", kRoot, 01777, Entry::none, kRoot, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto dir = directory(c.directory_owner, c.directory_mode);
        auto name = dir + "/quorbisk.dte";
        if (c.entry == Entry::regular) {
            put(name, kTheirs);
            ASSERT_EQ(::chown(name.c_str(), c.entry_owner, 0), 0);
        } else if (c.entry == Entry::link) {
            ASSERT_EQ(::symlink(victim_.c_str(), name.c_str()), 0);
            ASSERT_EQ(::lchown(name.c_str(), c.entry_owner, 0), 0);
        }
        // Only the answer is checked; the test removes nothing itself, and TearDown clears the
        // entries away.
        EXPECT_EQ(removal_refused(name), c.refused);
    }
}

}  // namespace
