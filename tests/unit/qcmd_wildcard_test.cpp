// qcmd's name matching and listing order.
#include "qcmd/names/file_glob.h"
#include "qcmd/names/names.h"
#include "qcmd/names/wildcard.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

struct MatchCase {
    char const* pattern;
    char const* name;
    bool matches;
};

TEST(QcmdWildcard, MatchesAsDosUsersExpect)
{
    // A closing ".*" also fits a name without a dot, so "a.*" takes "a" but not "ab", while "*."
    // and "a." insist on the dot. '?' stands for exactly one byte, even a quote or a newline. For
    // "*ab" on "aab" the star must first try to take nothing, fail at the second 'a', and then
    // take one byte.
    MatchCase const cases[] = {
        { "*.txt", "a.txt", true },
        { "*.txt", "A.TXT", true },
        { "*.TXT", "notes.txt", true },
        { "*.txt", "a.txt.bak", false },
        { "*.txt", "txt", false },
        { "*.*", "README", true },
        { "*.*", "a.b.c", true },
        { "*.*", "", true },
        { "*", "anything at all", true },
        { "read*.*", "readme", true },
        { "read*.*", "README.md", true },
        { "a.*", "a", true },
        { "a.*", "ab", false },
        { "a.", "a", false },
        { "a?c", "abc", true },
        { "a?c", "a\"c", true },
        { "a?c", "a\nc", true },
        { "a?c", "ac", false },
        { "a?c", "abbc", false },
        { "??", "ab", true },
        { "??", "a", false },
        { "*a*b*", "xxaxxbxx", true },
        { "*a*b*", "xxbxxaxx", false },
        { "*ab", "aab", true },
        { "*ab", "aba", false },
        { "a*b*.*", "ab", true },
        { "name", "NAME", true },
        { "name", "names", false },
        { "\x81*", "\x81x", true },
        { "\x81*", "\x9Ax", false }, // only ASCII letters change case in names
        { "", "", true },
        { "", "a", false },
        { "*.h", ".h", true },
        { "*.h", "h", false },
        { "*.h", "a.h.h", true },
        { "*.", "a.", true },
        { "*.", "a", false },
        { "*.\x81", "a.\x81", true },
        { "*.\x81", "a.\x9A", false },
    };
    for (auto const& c : cases)
        EXPECT_EQ(qcmd::wildcard_match(c.pattern, c.name), c.matches) << c.pattern << " ~ " << c.name;
}

// A star and plain bytes, the shape of nearly every list's pattern, match
// as the same pattern with its star doubled, which the general way matches.
TEST(QcmdWildcard, OneLeadingStarMatchesAsTheGeneralWay)
{
    char const* rests[] = { "", ".h", ".H", "h", ".", "..", "a.b", ".tar.gz", "\x81", "ab" };
    char const* names[] = { "", "h", ".h", "a.h", "A.H", "x.h.bak", "x.hh", "..", "a.", "a.b", "x.tar.gz",
        "x.TAR.GZ", "tar.gz", "\x81", "a\x81", "ab", "aab", "aba", "b" };
    for (auto const* rest : rests)
        for (auto const* name : names) {
            // Two stars in a row mean the same as one, since either may take nothing. This checks
            // only that both ways agree, over 190 pairs; which answer is right is settled by the
            // table above.
            std::string one = std::string("*") + rest, two = std::string("**") + rest;
            EXPECT_EQ(qcmd::wildcard_match(one, name), qcmd::wildcard_match(two, name)) << one << " ~ " << name;
        }
}

TEST(QcmdNames, ListingOrderIgnoresCaseAndIsTotal)
{
    std::vector<std::string> names { "b", "B", "a.txt", "A.TXT", "_x", "Zeta", "alpha", "a" };
    std::sort(names.begin(), names.end(), qcmd::name_less);
    // '_' (0x5F) comes after 'Z' (0x5A) but before 'a' (0x61), so its place at the end shows that
    // names compare as upper case. Names equal but for case fall back to byte order, "B" before
    // "b"; std::sort is not stable, so without that rule either could come first.
    std::vector<std::string> expected { "a", "A.TXT", "a.txt", "alpha", "B", "b", "Zeta", "_x" };
    EXPECT_EQ(names, expected);
}

TEST(QcmdNames, ShownFormsKeepOneNameOnOneLine)
{
    // The literal is split after \x1b because the 'd' would otherwise be read as a further hex
    // digit. Each control byte becomes one '?', while 0x7F and the double quote stay.
    EXPECT_EQ(qcmd::printable_name(std::string("a\nb\rc\x1b" "d\x7f\"e", 10)), "a?b?c?d\x7f\"e");
    EXPECT_EQ(qcmd::printable_name(std::string("x\0y", 3)), "x?y");
    // A listed path as the search batch holds it: double quotes too.
    EXPECT_EQ(qcmd::listed_form("say \"hi\"\n.txt"), "say ?hi??.txt");
}

}
