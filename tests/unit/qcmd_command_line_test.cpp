// qcmd's command lines: redirections, words, search text and switches.
#include "qcmd/command.h"
#include "qcmd/command_line.h"
#include "qcmd/find.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using qcmd::RedirectionKind;

std::string describe(qcmd::CommandLine const& line)
{
    std::string text = "[" + line.text + "]";
    for (auto const& r : line.redirections) {
        text += r.kind == RedirectionKind::Input ? " <" : r.kind == RedirectionKind::Output ? " >" : " >>";
        text += "{" + r.target + "}";
    }
    return text;
}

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
    EXPECT_EQ(text.substr(words[1].begin, words[1].end - words[1].begin), "\"a b\"");
    EXPECT_EQ(words[2].value, "/I");
    EXPECT_EQ(words[3].value, "xy zw");
    EXPECT_TRUE(words[3].quoted);
    EXPECT_TRUE(qcmd::split_words(" \t ").empty());
}

TEST(QcmdCommandLine, SearchTextDoubledQuotes)
{
    EXPECT_EQ(qcmd::parse_quoted_text("\"zilk\""), "zilk");
    EXPECT_EQ(qcmd::parse_quoted_text("\"\""), "");
    EXPECT_EQ(qcmd::parse_quoted_text("\"say \"\"hi\"\"\""), "say \"hi\"");
    EXPECT_EQ(qcmd::parse_quoted_text("\"open"), "open");
    EXPECT_FALSE(qcmd::parse_quoted_text("zilk"));
    EXPECT_FALSE(qcmd::parse_quoted_text("\"a\"b"));
}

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
