// find's line filter on real files: selection, counts, block edges and case folding.
#include "qcmd/line_search.h"
#include "qcmd/output.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace {

// A real file for each side, as find reads and writes them.
class TempFile {
public:
    explicit TempFile(std::string const& bytes = {})
    {
        char path[] = "/tmp/qcmd_line_search_testXXXXXX";
        m_fd = ::mkstemp(path);
        ::unlink(path);
        std::size_t done = 0;
        while (done < bytes.size())
            done += static_cast<std::size_t>(::write(m_fd, bytes.data() + done, bytes.size() - done));
        ::lseek(m_fd, 0, SEEK_SET);
    }
    ~TempFile() { ::close(m_fd); }
    int fd() const { return m_fd; }
    std::string contents() const
    {
        std::string bytes;
        char block[65536];
        ::lseek(m_fd, 0, SEEK_SET);
        for (ssize_t got; (got = ::read(m_fd, block, sizeof block)) > 0;)
            bytes.append(block, static_cast<std::size_t>(got));
        return bytes;
    }

private:
    int m_fd;
};

struct Found {
    std::string output;
    std::uint64_t selected;
};

Found search(std::string const& input, std::string const& text, qcmd::LineSearchOptions options)
{
    TempFile in(input);
    TempFile out;
    qcmd::SearchBuffers buffers;
    std::uint64_t selected;
    {
        qcmd::Output output(out.fd());
        qcmd::LineSearch line_search(text, options, buffers);
        selected = line_search.run(in.fd(), output).selected;
    }
    return { out.contents(), selected };
}

constexpr qcmd::LineSearchOptions plain {};
constexpr qcmd::LineSearchOptions ignore_case { .ignore_case = true };
constexpr qcmd::LineSearchOptions invert { .invert = true };
constexpr qcmd::LineSearchOptions numbered { .numbered = true };
constexpr qcmd::LineSearchOptions count_only { .count_only = true };

TEST(QcmdLineSearch, SelectsLines)
{
    struct Case {
        char const* name;
        std::string input;
        std::string text;
        qcmd::LineSearchOptions options;
        std::string expected;
    };
    Case const cases[] = {
        { "exact case", "zilk\nZilk\nno\n", "zilk", plain, "zilk\r\n" },
        { "any case", "zilk\nZilk\nno\nxZILKx\n", "zilk", ignore_case, "zilk\r\nZilk\r\nxZILKx\r\n" },
        { "CR LF lines lose their CR", "a zilk\r\nb\r\n", "zilk", plain, "a zilk\r\n" },
        { "a CR inside a line stays", "a\rzilk\nb\n", "zilk", plain, "a\rzilk\r\n" },
        { "last line without LF", "x\nzilk", "zilk", plain, "zilk\r\n" },
        { "line end is no part of a match", "ab\r\nc\n", "b\r", plain, "" },
        { "a match spans no lines", "ab\ncd\n", "bc", ignore_case, "" },
        { "several matches on one line print it once", "zilk zilk\n", "zilk", plain, "zilk zilk\r\n" },
        { "inverted", "a\nzilk\nb\r\n\nzilk", "zilk", invert, "a\r\nb\r\n\r\n" },
        { "numbered", "zilk\nb\nzilk\n", "zilk", numbered, "[1]zilk\r\n[3]zilk\r\n" },
        { "numbered and inverted",
            "a\nzilk\nb\nc\n", "zilk", { .invert = true, .numbered = true }, "[1]a\r\n[3]b\r\n[4]c\r\n" },
        { "count only writes no lines", "zilk\nzilk\nx\n", "zilk", count_only, "" },
        { "empty text matches every line", "a\n\nb", "", plain, "a\r\n\r\nb\r\n" },
        { "empty input", "", "zilk", plain, "" },
        { "code page 437 letters fold with /I", "M\x9Aller\nm\x81ller\nMULLER\n", "m\x81ller", ignore_case,
            "M\x9Aller\r\nm\x81ller\r\n" },
        { "capital code page 437 letters in the text", "\x8E\x99\x9A\n\x84\x94\x81\n", "\x8E\x94\x9A",
            ignore_case, "\x8E\x99\x9A\r\n\x84\x94\x81\r\n" },
        { "NUL bytes are kept", std::string("a\0zilk\n", 7), "zilk", plain, std::string("a\0zilk\r\n", 8) },
    };
    for (auto const& c : cases)
        EXPECT_EQ(search(c.input, c.text, c.options).output, c.expected) << c.name;
}

TEST(QcmdLineSearch, CountsSelectedLines)
{
    EXPECT_EQ(search("zilk\nZILK\nx\n", "zilk", { .ignore_case = true, .count_only = true }).selected, 2u);
    EXPECT_EQ(search("zilk\nZILK\nx\n", "zilk", { .invert = true, .count_only = true }).selected, 2u);
    EXPECT_EQ(search("a\nb", "zilk", invert).selected, 2u);
}

TEST(QcmdLineSearch, LinesAcrossReadBlocks)
{
    // Lines of every length around the block size, one longer than it, and
    // line numbers that run on from block to block.
    std::string input;
    std::string expected;
    std::uint64_t number = 0;
    for (std::size_t length : { 1u, 100000u, 262143u, 262144u, 262145u, 700000u, 3u }) {
        std::string line(length, 'a');
        line[length / 2] = 'Z';
        input += line + "\r\n";
        input += "skip\n";
        number += 2;
        expected += "[" + std::to_string(number - 1) + "]" + line + "\r\n";
    }
    auto found = search(input, "z", { .ignore_case = true, .numbered = true });
    EXPECT_EQ(found.selected, 7u);
    EXPECT_TRUE(found.output == expected);
}

TEST(QcmdLineSearch, BuffersServeOneSearchAfterAnother)
{
    TempFile first("one zilk\n" + std::string(300000, 'x') + "\n");
    TempFile second("two ZILK\n");
    TempFile out;
    qcmd::SearchBuffers buffers;
    {
        qcmd::Output output(out.fd());
        qcmd::LineSearch plain_search("zilk", plain, buffers);
        plain_search.run(first.fd(), output);
        qcmd::LineSearch folding_search("zilk", ignore_case, buffers);
        folding_search.run(second.fd(), output);
    }
    EXPECT_EQ(out.contents(), "one zilk\r\ntwo ZILK\r\n");
}

TEST(QcmdLineSearch, FoldsEveryByteAtEveryAlignment)
{
    // The ASCII fold works a word at a time: check it against the plain rule
    // for all 256 bytes, starting at each offset within a word.
    std::string all;
    for (int i = 0; i < 256; ++i)
        all.push_back(static_cast<char>(i));
    for (std::size_t offset = 0; offset < 8; ++offset) {
        std::string source = std::string(offset, 'Q') + all + all;
        std::string folded(source.size(), '\0');
        qcmd::LineSearch::fold_ascii(source.data() + offset, folded.data(), source.size() - offset);
        for (std::size_t i = 0; i + offset < source.size(); ++i) {
            auto c = static_cast<unsigned char>(source[i + offset]);
            auto expected = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
            ASSERT_EQ(folded[i], expected) << "byte " << int(c) << " at offset " << offset;
        }
    }
}

}
