// find's line filter on real files: selection, counts, block edges and case folding.
#include "qcmd/io/output.h"
#include "qcmd/search/case_fold.h"
#include "qcmd/search/line_search.h"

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
    std::uint64_t lines_cut;
};

Found search(std::string const& input, std::string const& text, qcmd::LineSearchOptions options)
{
    TempFile in(input);
    TempFile out;
    qcmd::SearchBuffers buffers;
    qcmd::LineSearchResult result;
    {
        qcmd::Output output(out.fd());
        qcmd::LineSearch line_search(text, options, buffers);
        result = line_search.run(in.fd(), output);
    }
    return { out.contents(), result.selected, result.lines_cut };
}

constexpr qcmd::LineSearchOptions plain {};
constexpr qcmd::LineSearchOptions ignore_case { .ignore_case = true };
constexpr qcmd::LineSearchOptions invert { .invert = true };
constexpr qcmd::LineSearchOptions numbered { .numbered = true };
constexpr qcmd::LineSearchOptions count_only { .count_only = true };
constexpr qcmd::LineSearchOptions utf8_ignore_case { .ignore_case = true, .code_page = 65001 };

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

TEST(QcmdLineSearch, KeptScansAndBuffersServeEachSearchAsFreshOnes)
{
    // One set of buffers through a run of searches that changes the text,
    // the case rule and the code page, as a batch may: each finds what it
    // finds with buffers of its own. The small file first leaves the folded
    // block unmade; the Kelvin sign then needs it.
    std::string const small = "a zilk\nb Zilk\nc size\n";
    std::string const kelvin = std::string(5000, 'y') + "\nzil\u212A\nZILK\n\u017Fize\n";
    struct Step {
        std::string const* input;
        char const* text;
        qcmd::LineSearchOptions options;
    };
    Step const steps[] = {
        { &small, "zilk", plain },
        { &small, "zilk", plain },
        { &small, "zilk", ignore_case },
        { &kelvin, "zilk", utf8_ignore_case },
        { &kelvin, "ZILK", utf8_ignore_case },
        { &kelvin, "size", utf8_ignore_case },
        { &small, "size", ignore_case },
        { &kelvin, "\u212A", utf8_ignore_case },
        { &small, "zilk", invert },
    };
    TempFile out;
    qcmd::SearchBuffers buffers;
    std::string expected;
    {
        qcmd::Output output(out.fd());
        for (auto const& step : steps) {
            TempFile in(*step.input);
            qcmd::LineSearch(step.text, step.options, buffers).run(in.fd(), output);
            expected += search(*step.input, step.text, step.options).output;
        }
    }
    EXPECT_EQ(out.contents(), expected);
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

TEST(QcmdLineSearch, FoldsUtf8ByUnicodeSimpleCaseFolding)
{
    // Under code page 65001 a character matches its one-to-one case
    // partners and nothing else; no byte matches inside another character.
    struct Case {
        char const* text;
        char const* line;
        bool found;
    };
    Case const cases[] = {
        { "Ä", "ä", true },
        { "ä", "Ä", true },
        { "Ä", "Î", false }, // C3 84 against C3 8E: equal under code page 437
        { "À", "Ç", false },
        { "Á", "Ú", false },
        { "ā", "Ě", false },
        { "ñ", "Ñ", true },
        { "café", "CAFÉ", true },
        { "É", "é", true },
        { "σ", "Σ", true },
        { "ς", "Σ", true },
        { "ς", "σ", true },
        { "ÿ", "Ÿ", true },           // one byte against two in UTF-8 (C3 BF, C5 B8)
        { "ⱥ", "Ⱥ", true },           // three bytes against two
        { "k", "\u212A", true },      // the Kelvin sign folds onto k
        { "S", "\u017F", true },      // and the long s onto s
        { "size", "\u017Fize", true },
        { "ask", "AS\u212A", true },
        { "ks", "K\u017F", true },         // a text with both letters looks for both signs
        { "sk", "\u017F\u212A", true },
        { "zk", "Z\u212A \u017F", true },
        { "s", "\u212A", false },          // a sign that folds onto another letter
        { "k", "\xE2\x84", false },        // a Kelvin sign cut short
        { "k", "\xE2\x84k", true },
        { "ß", "ẞ", true },           // capital sharp s folds onto ß
        { "ß", "ss", false },         // no one-to-one mapping: ß matches only ß
        { "i", "\u0130", false },     // dotted capital I folds one-to-one in Turkish only
        { "é", "e\u0301", false },    // no normalization
        { "\xA4", "ä", false },       // a stray byte of the text is no part of a character
        { "\xC3", "Ä", false },
        { "\xE9", "caf\xE9", true },  // an invalid byte matches the same invalid byte
        { "caf\xC9", "caf\xE9", false }, // and only that one
        { "é", "caf\xE9", false },    // Latin-1 is not UTF-8
        { "zilk", "Zilk \xFF\xFE", true },
    };
    for (auto const& c : cases) {
        auto found = search(std::string(c.line) + "\n", c.text, utf8_ignore_case).selected == 1;
        EXPECT_EQ(found, c.found) << "\"" << c.text << "\" in \"" << c.line << "\"";
    }
}

TEST(QcmdLineSearch, Utf8KeepsBytesOfLinesAndTheirNumbers)
{
    // Folding changes the length of the text (the Kelvin sign is three bytes,
    // k one; an invalid byte is marked): the lines written are still the
    // file's own bytes, and their numbers stay right.
    std::string input = "\u212A\u212A\nnone\nBLOCK \u017F \xFF\nx\nblock\r\n";
    auto found = search(input, "block", { .ignore_case = true, .numbered = true, .code_page = 65001 });
    EXPECT_EQ(found.output, "[3]BLOCK \u017F \xFF\r\n[5]block\r\n");
    found = search(input, "\u017F", { .ignore_case = true, .invert = true, .numbered = true, .code_page = 65001 });
    EXPECT_EQ(found.output, "[1]\u212A\u212A\r\n[2]none\r\n[4]x\r\n[5]block\r\n");
}

TEST(QcmdLineSearch, WithoutIgnoreCaseUtf8StillKeepsCharactersWhole)
{
    qcmd::LineSearchOptions utf8 { .code_page = 65001 };
    EXPECT_EQ(search("ä\n\xA4\n", "\xA4", utf8).output, "\xA4\r\n");
    EXPECT_EQ(search("ä\nÄ\n", "ä", utf8).output, "ä\r\n");
    EXPECT_EQ(search("ä\n\xA4\n", "\xA4", plain).output, "ä\r\n\xA4\r\n"); // code page 437: bytes
}

TEST(QcmdLineSearch, LongLinesAreSearchedWholeInBoundedMemory)
{
    // A line longer than the line buffer: searched to its end, across the
    // pieces it streams in, and written with its first kMaxLineBytes.
    auto const limit = qcmd::LineSearch::kMaxLineBytes;
    auto long_line = [](std::size_t length, std::size_t at, std::string const& text) {
        std::string line(length, 'a');
        line.replace(at, text.size(), text);
        return line;
    };
    struct Case {
        char const* name;
        std::string line;
        std::string text;
        qcmd::LineSearchOptions options;
        bool found;
    };
    Case const cases[] = {
        { "match at the end", long_line(3 * limit, 3 * limit - 4, "ZILK"), "zilk", ignore_case, true },
        { "match across the first piece's end", long_line(2 * limit, limit - 2, "ZILK"), "zilk", ignore_case, true },
        { "match across a later piece's end", long_line(2 * limit, limit + 256 * 1024 - 2, "zilk"), "zilk", plain,
            true },
        { "UTF-8 character across a piece's end", long_line(2 * limit, limit + 256 * 1024 - 1, "Ä"), "ä",
            utf8_ignore_case, true },
        { "a stray byte finds no half of a cut character", long_line(2 * limit, limit + 256 * 1024 - 1, "Ä"),
            "\xC3", utf8_ignore_case, false },
        { "no match", long_line(3 * limit, 0, "b"), "zilk", ignore_case, false },
        { "code page 437 letter at the end", long_line(2 * limit, 2 * limit - 1, "\x8E"), "\x84", ignore_case,
            true },
    };
    for (auto const& c : cases) {
        auto found = search("first\n" + c.line + "\r\nlast zilk\n", c.text, c.options);
        std::string expected = c.found ? c.line.substr(0, limit) + "\r\n" : "";
        if (c.text == "zilk")
            expected += "last zilk\r\n";
        EXPECT_EQ(found.lines_cut, c.found ? 1u : 0u) << c.name;
        EXPECT_TRUE(found.output == expected) << c.name << ": " << found.output.size() << " bytes";
    }

    auto found = search("a\n" + long_line(2 * limit, 5, "x") + "\nzilk\n" + long_line(limit + 1, 0, "b") + "\nc",
        "zilk", { .invert = true, .numbered = true });
    EXPECT_TRUE(found.output
        == "[1]a\r\n[2]" + long_line(limit, 5, "x") + "\r\n[4]" + long_line(limit, 0, "b") + "\r\n[5]c\r\n");
    EXPECT_EQ(found.lines_cut, 2u);
    EXPECT_EQ(search(long_line(limit, 0, "zilk"), "zilk", plain).lines_cut, 0u) << "a line of the limit is whole";
}

TEST(QcmdLineSearch, StopsAtTheLimit)
{
    TempFile in("zilk one\nzilk two\n");
    TempFile out;
    qcmd::SearchBuffers buffers;
    qcmd::LineSearchResult result;
    {
        qcmd::Output output(out.fd());
        qcmd::LineSearch line_search("zilk", plain, buffers);
        result = line_search.run(in.fd(), output, 9);
    }
    EXPECT_EQ(out.contents(), "zilk one\r\n");
    EXPECT_TRUE(result.reached_limit);
}

TEST(QcmdLineSearch, FoldTableIsSortedAndFoldsOnce)
{
    // The lookup is a binary search, and a folded character must fold onto
    // itself, or a text and a line folded apart would not meet.
    for (std::size_t i = 0; i < qcmd::kCaseFoldPairCount; ++i) {
        auto const& pair = qcmd::kCaseFoldPairs[i];
        auto from = static_cast<std::uint32_t>(pair.from);
        auto to = static_cast<std::uint32_t>(pair.to);
        if (i > 0) {
            ASSERT_LT(static_cast<std::uint32_t>(qcmd::kCaseFoldPairs[i - 1].from), from);
        }
        ASSERT_EQ(static_cast<std::uint32_t>(qcmd::fold_code_point(pair.to)), to) << std::hex << from;
        ASSERT_EQ(static_cast<std::uint32_t>(qcmd::fold_code_point(pair.from)), to) << std::hex << from;
    }
}

}
