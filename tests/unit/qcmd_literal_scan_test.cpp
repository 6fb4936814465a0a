// The literal scan on each path against the plain way: fold both, then look with find.
#include "qcmd/io/output.h"
#include "qcmd/search/line_search.h"
#include "qcmd/search/literal_scan.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <unistd.h>

namespace {

using qcmd::LiteralScan;
using qcmd::ScanPath;

// Folds A to Z alone, by adding 32 ('Z' 0x5A becomes 'z' 0x7A). The locale plays no part, and
// bytes from 0x80 up stay as they are.
std::string ascii_lower(std::string s)
{
    for (auto& c : s)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c + 32);
    return s;
}

// The offset of the first match from `from`, or -1: the rule the scan must keep.
long reference(std::string const& haystack, std::string const& text, bool ignore_case, std::size_t from = 0)
{
    // Both sides are folded into copies of the same length, so an offset in the folded haystack is
    // also one in the original.
    auto h = ignore_case ? ascii_lower(haystack) : haystack;
    auto t = ignore_case ? ascii_lower(text) : text;
    // The result counts from the start of the haystack, not from `from`. An empty text is found at
    // `from` itself.
    auto at = std::string_view(h).find(t, from);
    return at == std::string_view::npos ? -1 : static_cast<long>(at);
}

// Runs the scan on one path and turns its pointer into the same kind of number reference() gives:
// an offset from the start of the haystack, or -1 for a null pointer.
long scanned(std::string const& haystack, std::string const& text, bool ignore_case, ScanPath path,
    std::size_t from = 0)
{
    LiteralScan scan(text, ignore_case, path);
    // The haystack alone in memory of its own size, so that a read past its
    // end shows under the address sanitizer.
    auto bytes = std::make_unique<char[]>(haystack.size() + 1);
    haystack.copy(bytes.get(), haystack.size());
    // Only the start pointer moves with `from`, so different values also make the scan begin at
    // differently aligned addresses.
    auto found = scan.find(bytes.get() + from, bytes.get() + haystack.size());
    return found ? static_cast<long>(found - bytes.get()) : -1;
}

// Writes the text over the filler, so the length stays `size` as long as offset + text.size() does
// not exceed it. at(12, "zilk", 100) puts the text in bytes 12 to 15 and leaves 84 dots after it.
std::string at(std::size_t offset, std::string const& text, std::size_t size, char fill = '.')
{
    std::string s(size, fill);
    s.replace(offset, text.size(), text);
    return s;
}

// Runs each TEST_P below once per scan path. A skip in SetUp keeps the test body from running, so
// a path the processor lacks is reported as skipped, not as passed.
class EachPath : public testing::TestWithParam<ScanPath> {
protected:
    void SetUp() override
    {
        if (!LiteralScan::available(GetParam()))
            GTEST_SKIP() << "this processor lacks the path";
        // Makes sure the scan really took the path asked for. If it fell back to another one, the
        // tests would pass under the wrong name.
        ASSERT_EQ(LiteralScan("ab", true, GetParam()).path(), GetParam());
    }
};

// Gives the suffix of the test names, which GoogleTest wants unique and made of letters, digits
// and underscores. The switch has no default label, so a compiler with switch warnings on points
// out a new ScanPath that has no case here.
std::string path_name(testing::TestParamInfo<ScanPath> const& info)
{
    switch (info.param) {
    case ScanPath::portable:
        return "Portable";
    case ScanPath::sse2:
        return "Sse2";
    case ScanPath::avx2:
        return "Avx2";
    case ScanPath::avx512:
        return "Avx512";
    case ScanPath::best:
        break;
    }
    return "Best";
}

// `best` is not in the list: the four named paths are each forced in turn, whichever of them this
// processor would get by itself.
INSTANTIATE_TEST_SUITE_P(LiteralScan, EachPath, testing::Values(ScanPath::portable, ScanPath::sse2, ScanPath::avx2, ScanPath::avx512),
    path_name);

#if (defined(__x86_64__) || defined(__i386__)) && defined(__SSE2__)
// The paths the scan finds the processor and the system to have are the
// ones the compiler's own check finds: a wrong bit or a missing check of
// the saved registers would pick a path that faults, or leave a faster
// one unused.
TEST(LiteralScanPaths, AvailableAsTheCompilersCheckSays)
{
    // The builtin returns an int that is nonzero for yes but need not be 1. Without the cast, true
    // could compare unequal to another nonzero value.
    EXPECT_EQ(LiteralScan::available(ScanPath::avx2), static_cast<bool>(__builtin_cpu_supports("avx2")));
    // Both features are needed, since AVX-512F alone has no compares of single bytes; those come
    // with AVX-512BW.
    EXPECT_EQ(LiteralScan::available(ScanPath::avx512),
              __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw"));
    // The guard above lets this test in only when the compiler may use SSE2 itself, so a processor
    // that runs it has SSE2.
    EXPECT_TRUE(LiteralScan::available(ScanPath::sse2));
}
#endif

TEST_P(EachPath, FindsWhatThePlainWayFinds)
{
    struct Case {
        char const* what;
        std::string haystack;
        std::string text;
        bool ignore_case;
        long expected;
    };
    // The length is given because a literal taken as a C string would end at the NUL after one
    // byte.
    std::string const nul_text("a\0b", 3);
    // The offsets put the text before, across and just after the 16, 32, 64 and 128 byte marks: at
    // 14, "zilk" fills bytes 14 to 17. In "zXXk" the outer bytes fit and the inner ones do not, so
    // the hit is the real text at 64. With 70 times 'a' and then 'b', "aaab" starts at 67. '@' and
    // '`' (0x40, 0x60) differ by 0x20 just as 'A' and 'a' do, so a fold that sets this bit in
    // every byte would match them wrongly.
    Case const cases[] = {
        { "at the very start", at(0, "Zilk", 100), "zilk", true, 0 },
        { "at the very end", at(96, "ZILK", 100), "zilk", true, 96 },
        { "the end of a 16-byte step", at(12, "zilk", 100), "zilk", true, 12 },
        { "across 16 bytes", at(14, "ziLK", 100), "zilk", true, 14 },
        { "first byte at 16", at(16, "zilk", 100), "zilk", true, 16 },
        { "across 32 bytes", at(30, "zIlk", 100), "zilk", true, 30 },
        { "first byte at 32", at(32, "zilk", 100), "zilk", true, 32 },
        { "across 64 bytes", at(62, "zilk", 200), "zilk", true, 62 },
        { "first byte at 64", at(64, "zilk", 200), "zilk", true, 64 },
        { "across 128 bytes", at(126, "zilK", 300), "zilk", true, 126 },
        { "in the second vector of a step", at(100, "zilk", 300), "zilk", true, 100 },
        { "in the last full step before the rest", at(250, "zilk", 256), "zilk", true, 250 },
        { "ends the haystack after a long run", at(4092, "zilk", 4096), "zilk", true, 4092 },
        { "haystack as long as the text", "ZiLk", "zilk", true, 0 },
        { "haystack shorter than the text", "zil", "zilk", true, -1 },
        { "text of one byte", at(40, "Q", 64), "q", true, 40 },
        { "text of one byte, exact", at(40, "Q", 64), "q", false, -1 },
        { "text of two bytes", at(47, "Ab", 64), "aB", true, 47 },
        { "text of two bytes at the end", at(62, "ab", 64), "ab", false, 62 },
        { "text of one byte at the end", at(63, "x", 64), "x", false, 63 },
        { "exact case differs", at(20, "Zilk", 64), "zilk", false, -1 },
        { "exact case matches", at(20, "Zilk", 64), "Zilk", false, 20 },
        { "only the two looked-for bytes agree", at(10, "zXXk", 64) + "zilk", "zilk", true, 64 },
        { "text longer than a vector", at(50, std::string(40, 'M') + "n", 200), std::string(40, 'm') + "N",
            true, 50 },
        { "@ and ` differ in the case bit but are no letters", at(5, "`[", 64), "@{", true, -1 },
        { "[ and { are no letters", at(5, "{", 64), "[", true, -1 },
        { "code page letters match only themselves", at(9, "\x9A", 64), "\x81", true, -1 },
        { "code page bytes found exactly", at(9, "M\x81LLER", 64), "m\x81ller", true, 9 },
        { "a byte with the high bit is no letter", at(9, "\xC1", 64), "\xE1", true, -1 },
        { "NUL bytes in text and haystack", at(33, nul_text, 64, '\0'), nul_text, true, 33 },
        { "a repeated byte", std::string(70, 'a') + "b", "aaab", true, 67 },
        { "empty text matches at once", "abc", "", true, 0 },
        { "empty haystack", "", "a", true, -1 },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.what);
        // Checks the table against the plain way first, so that a wrong expected value shows up as
        // such and is not blamed on the scan.
        EXPECT_EQ(reference(c.haystack, c.text, c.ignore_case), c.expected);
        EXPECT_EQ(scanned(c.haystack, c.text, c.ignore_case, GetParam()), c.expected);
    }
}

TEST_P(EachPath, RandomBuffersAgreeWithThePlainWay)
{
    // A small alphabet makes many candidates: the letters in both cases, the
    // bytes one case bit away from them, NUL and high bytes.
    std::string const alphabet("aAbBzZ@`[{\0\x81\xC1\xE1\n", 15);
    // The seed is fixed and the generator's sequence is laid down by the C++ standard, so a
    // failing round comes back on the next run.
    std::mt19937 random(2025);
    // Gives 0 to n - 1. n must not be 0, which would divide by zero; hence the checks for an empty
    // haystack below.
    auto pick = [&](std::size_t n) { return static_cast<std::size_t>(random() % n); };
    for (int round = 0; round < 4000; ++round) {
        std::string haystack(pick(700), ' ');
        for (auto& c : haystack)
            c = alphabet[pick(alphabet.size())];
        std::string text(1 + pick(8), ' ');
        // About half of the texts that fit are cut out of the haystack, as purely random ones of
        // several bytes would seldom occur in it.
        if (!haystack.empty() && text.size() <= haystack.size() && pick(2) == 0) {
            // The last possible start is haystack size minus text size, hence the + 1: with 10 and
            // 4 bytes the start is 0 to 6. Afterwards about half of the letters change case ('a'
            // 0x61 to 'A' 0x41), so the text is still there when case is ignored but may be
            // missing in an exact search.
            text = haystack.substr(pick(haystack.size() - text.size() + 1), text.size());
            for (auto& c : text)
                if (pick(2) == 0 && ((c | 0x20) >= 'a' && (c | 0x20) <= 'z'))
                    c = static_cast<char>(c ^ 0x20);
        } else {
            for (auto& c : text)
                c = alphabet[pick(alphabet.size())];
        }
        bool ignore_case = pick(2) == 0;
        // The start may lie beyond the first match or so near the end that the text no longer
        // fits; the scan must then find a later match or none.
        std::size_t from = haystack.empty() ? 0 : pick(haystack.size());
        // ASSERT ends the test at the first mismatch, which would otherwise repeat over many of
        // the 4000 rounds.
        ASSERT_EQ(scanned(haystack, text, ignore_case, GetParam(), from),
            reference(haystack, text, ignore_case, from))
            << "round " << round << ", text of " << text.size() << " bytes, haystack of " << haystack.size();
    }
}

// The whole search gives the same lines whichever path scans: over several
// read blocks, with /I and without, with a text in the code page and without.
TEST_P(EachPath, LineSearchSelectsTheSameLines)
{
    std::mt19937 random(7);
    std::string input;
    char const* words[] = { "zilk", "ZILK", "Zil", "ilk", "m\x81ller", "M\x9Aller", "x", "" };
    // A line has 0 to 5 words, each followed by 0 to 39 times the same letter a, b or c, so empty
    // lines and long stretches without a match both occur. About a third of the lines end in CR LF
    // and the others in LF.
    for (int line = 0; line < 40000; ++line) {
        std::string s;
        for (int w = 0, n = static_cast<int>(random() % 6); w < n; ++w)
            s += std::string(words[random() % 8]) + std::string(random() % 40, 'a' + static_cast<char>(random() % 3));
        input += s + (random() % 3 == 0 ? "\r\n" : "\n");
    }
    // Feeds the input to a search through real descriptors and returns the bytes it wrote. Both
    // files are unlinked as soon as they are open, so they vanish on close and nothing stays in
    // /tmp even if a check fails.
    auto run = [&](std::string const& text, qcmd::LineSearchOptions options) {
        char path[] = "/tmp/qcmd_literal_scan_testXXXXXX";
        int in = ::mkstemp(path);
        ::unlink(path);
        EXPECT_EQ(::write(in, input.data(), input.size()), static_cast<ssize_t>(input.size()));
        ::lseek(in, 0, SEEK_SET);
        // A second template is needed because mkstemp writes the chosen name over the X's of the
        // first.
        char out_path[] = "/tmp/qcmd_literal_scan_testXXXXXX";
        int out = ::mkstemp(out_path);
        ::unlink(out_path);
        {
            // The block ends the life of the output and the buffers before the file is measured,
            // so whatever they still do at their end is done by then.
            qcmd::SearchBuffers buffers;
            qcmd::Output output(out);
            qcmd::LineSearch(text, options, buffers).run(in, output);
        }
        // Seeking to the end gives the size. pread then reads from offset 0 whatever the position,
        // so there is no need to seek back.
        std::string bytes(static_cast<std::size_t>(::lseek(out, 0, SEEK_END)), '\0');
        EXPECT_EQ(::pread(out, bytes.data(), bytes.size(), 0), static_cast<ssize_t>(bytes.size()));
        ::close(in);
        ::close(out);
        return bytes;
    };
    // "aab" occurs in the input only where a run of a's meets a run of b's with the empty word
    // between them.
    for (std::string text : { "zilk", "z", "ILK", "m\x81ller", "aab" }) {
        for (bool ignore_case : { false, true }) {
            SCOPED_TRACE(text + (ignore_case ? " /I" : ""));
            qcmd::LineSearchOptions forced { .ignore_case = ignore_case, .scan_path = GetParam() };
            qcmd::LineSearchOptions portable { .ignore_case = ignore_case, .scan_path = ScanPath::portable };
            auto found = run(text, forced);
            // Two empty results would be equal as well, so each search must select something for
            // the comparison to mean anything.
            EXPECT_FALSE(found.empty());
            // Compared inside EXPECT_TRUE, so a failure prints "false" and not two outputs of
            // possibly megabytes.
            EXPECT_TRUE(found == run(text, portable));
        }
    }
}

} // namespace
