// qcmd's command lines: redirections, words, search text and switches.
#include "qcmd/commands/command.h"
#include "qcmd/commands/command_line.h"
#include "qcmd/commands/find.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace {

using qcmd::RedirectionKind;

// Checks the steps that take a command line apart: redirections are cut out first, the remaining
// text is split into words, and single words are then read as search text or switches. The two
// describe overloads turn a result into one string, so a table row can state all of it. Both
// splitting functions also have a form that fills an object passed in, and one test compares that
// form with the one returning a new result.
std::string describe(qcmd::CommandLine const& line)
{
    std::string text = "[" + line.text + "]";
    for (auto const& r : line.redirections) {
        text += r.kind == RedirectionKind::Input ? " <" : r.kind == RedirectionKind::Output ? " >" : " >>";
        // The braces show exactly where the target ends, so a leftover quote or blank would be
        // seen.
        text += "{" + r.target + "}";
    }
    return text;
}

// The operator, the blanks after it and its target are removed, and the text around them stays as
// it was. "dir > list.txt /b" therefore keeps two blanks, one from before the operator and one
// from after the name. Several redirections are kept in the order typed.
TEST(QcmdCommandLine, RedirectionsAreTakenOutsideQuotesOnly)
{
    struct Case {
        char const* line;
        char const* expected;
    };
    Case const cases[] = {
        { "dir *.txt /b /s >quorbisk.dte", "[dir *.txt /b /s ] >{quorbisk.dte}" },
        { "dir > list.txt /b", "[dir  /b] >{list.txt}" },
        { "find \"x\" /I \"/t/a b.htm\" >>quorbisk.out",
            "[find \"x\" /I \"/t/a b.htm\" ] >>{quorbisk.out}" },
        { "find \"a>b\" \"c<d.txt\"", "[find \"a>b\" \"c<d.txt\"]" },
        { "find \"x\"<in.txt>out.txt", "[find \"x\"] <{in.txt} >{out.txt}" },
        { "echo hi >\"my file.txt\"", "[echo hi ] >{my file.txt}" },
        { "echo a>one>>two", "[echo a] >{one} >>{two}" },
    };
    for (auto const& c : cases) {
        auto parsed = qcmd::split_redirections(c.line);
        ASSERT_TRUE(parsed) << c.line;
        EXPECT_EQ(describe(*parsed), c.expected) << c.line;
    }
}

TEST(QcmdCommandLine, RedirectionWithoutNameIsRefused)
{
    // In "dir >>>x" a third operator character stands where the name should begin, and a quoted
    // empty name counts as no name.
    for (char const* line : { "dir >", "dir >>   ", "find \"x\" <", "dir >>>x", "dir >\"\"" })
        EXPECT_FALSE(qcmd::split_redirections(line)) << line;
}

TEST(QcmdCommandLine, WordsKeepQuotedBlanksAndTheirPlace)
{
    std::string text = "find  \"a b\" /I x\"y z\"w";
    auto words = qcmd::split_words(text);
    ASSERT_EQ(words.size(), 4u);
    EXPECT_EQ(words[0].value, "find");
    EXPECT_FALSE(words[0].quoted);
    EXPECT_EQ(words[1].value, "a b");
    EXPECT_TRUE(words[1].quoted);
    // The positions refer to the original text and include the quotes: the value has 3 characters,
    // the span 5. This lets a caller get back the word as typed.
    EXPECT_EQ(text.substr(words[1].begin, words[1].end - words[1].begin), "\"a b\"");
    EXPECT_EQ(words[2].value, "/I");
    EXPECT_EQ(words[3].value, "xy zw");
    EXPECT_TRUE(words[3].quoted);
    EXPECT_TRUE(qcmd::split_words(" \t ").empty());
}

// Each word as "value@begin-end", with a "q" for one that had quotes.
std::string describe(std::string_view text)
{
    std::string out;
    for (auto const& word : qcmd::split_words(text)) {
        if (!out.empty()) out += " ";
        out += "{" + word.value + "}@" + std::to_string(word.begin) + "-" + std::to_string(word.end);
        if (word.quoted) out += "q";
    }
    return out;
}

// Quotes only switch blanks on and off as separators, so four in a row make one empty word, and an
// unclosed one runs to the end of the text. A slash does not start a new word: "find/I" stays
// whole.
TEST(QcmdCommandLine, WordsAtQuotesTabsAndEnds)
{
    struct Case {
        char const* text;
        char const* expected;
    };
    Case const cases[] = {
        { "find \"zilk\" /I \"/t/a b.h\" ", "{find}@0-4 {zilk}@5-11q {/I}@12-14 {/t/a b.h}@15-25q" },
        { "\tfind\t\"x\"\t", "{find}@1-5 {x}@6-9q" },
        { "\"\"", "{}@0-2q" },
        { "a\"\"b \"\"\"\" c", "{ab}@0-4q {}@5-9q {c}@10-11" },
        { "x\"unclosed  to the end", "{xunclosed  to the end}@0-22q" },
        { "\"", "{}@0-1q" },
        { "a\"b c\"d\"e f\"g h", "{ab cde fg}@0-13q {h}@14-15" },
        { "\"a\"b\tc", "{ab}@0-4q {c}@5-6" },
        { "find/I x", "{find/I}@0-6 {x}@7-8" },
        { "a|b %x% ^c <d >e", "{a|b}@0-3 {%x%}@4-7 {^c}@8-10 {<d}@11-13 {>e}@14-16" },
    };
    for (auto const& c : cases) EXPECT_EQ(describe(std::string_view(c.text)), c.expected) << c.text;
}

// A batch parses every line into the same objects: nothing of a line may
// stay behind for the next one, whatever the two hold.
TEST(QcmdCommandLine, ReusedStorageParsesAsFresh)
{
    // Long and short lines, with and without redirections, one that is refused and an empty one,
    // so that leftovers of each kind would show.
    char const* const lines[] = {
        "find \"zilk\" /I \"/home/user/a long/path name.htm\" >>quorbisk.out",
        "echo a>one>>two <\"in put\"",
        "x",
        "find \"\" \"unclosed",
        "dir >",
        "  \"a\"\"b\"  c\"d e\"f\tg  ",
        "find \"zilk\" /I \"b.htm\" >>quorbisk.out",
        "",
    };
    qcmd::CommandLine reused;
    std::vector<qcmd::Word> words;
    // Every ordered pair is tried, including a line followed by itself.
    for (auto const* first : lines) {
        for (auto const* line : lines) {
            // `first` leaves its data behind; `line` must not see any of it.
            qcmd::split_redirections(first, reused);
            qcmd::split_words(first, words);
            auto fresh = qcmd::split_redirections(line);
            ASSERT_EQ(qcmd::split_redirections(line, reused), fresh.has_value()) << line;
            // After a refusal only the return value is compared, not what the reused object holds.
            if (fresh) {
                EXPECT_EQ(describe(reused), describe(*fresh)) << first << " then " << line;
            }
            auto fresh_words = qcmd::split_words(line);
            qcmd::split_words(line, words);
            // Stops on a difference, because the loop below indexes both vectors by the size of
            // the reused one.
            ASSERT_EQ(words.size(), fresh_words.size()) << first << " then " << line;
            for (std::size_t i = 0; i < words.size(); ++i) {
                EXPECT_EQ(words[i].value, fresh_words[i].value) << line;
                EXPECT_EQ(words[i].begin, fresh_words[i].begin) << line;
                EXPECT_EQ(words[i].end, fresh_words[i].end) << line;
                EXPECT_EQ(words[i].quoted, fresh_words[i].quoted) << first << " then " << line;
            }
        }
    }
}

// Here a doubled quote stands for one quote, unlike in split_words. In the third text the last
// three quotes are such a pair and then the closing one. A missing closing quote is accepted; a
// missing opening quote or text after the closing one is refused.
TEST(QcmdCommandLine, SearchTextDoubledQuotes)
{
    EXPECT_EQ(qcmd::parse_quoted_text("\"zilk\""), "zilk");
    EXPECT_EQ(qcmd::parse_quoted_text("\"\""), "");
    EXPECT_EQ(qcmd::parse_quoted_text("\"say \"\"hi\"\"\""), "say \"hi\"");
    EXPECT_EQ(qcmd::parse_quoted_text("\"open"), "open");
    EXPECT_FALSE(qcmd::parse_quoted_text("zilk"));
    EXPECT_FALSE(qcmd::parse_quoted_text("\"a\"b"));
}

// Switches are single letters, each after its own slash, and come back in lower case in the order
// typed: "/s/B" gives "sb". A longer name such as /bin is taken as a path, though it begins with a
// known letter. /W is one letter but not in the list, so it is an unknown switch. A quoted word is
// never a switch.
TEST(QcmdCommandLine, SwitchesAgainstPaths)
{
    auto word = [](char const* text, bool quoted = false) { return qcmd::Word { text, 0, 0, quoted }; };
    EXPECT_EQ(qcmd::parse_switches(word("/B"), "bs"), "b");
    EXPECT_EQ(qcmd::parse_switches(word("/s/B"), "bs"), "sb");
    EXPECT_FALSE(qcmd::parse_switches(word("/b", true), "bs"));
    EXPECT_FALSE(qcmd::parse_switches(word("/bin"), "bs"));
    EXPECT_FALSE(qcmd::parse_switches(word("/usr/include/*.h"), "bs"));
    EXPECT_TRUE(qcmd::is_unknown_switch(word("/W"), "bs"));
    EXPECT_FALSE(qcmd::is_unknown_switch(word("/b"), "bs"));
    EXPECT_FALSE(qcmd::is_unknown_switch(word("/tmp"), "bs"));
    EXPECT_FALSE(qcmd::is_unknown_switch(word("/W", true), "bs"));
}

}
