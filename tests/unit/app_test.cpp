// The parameter rules and the batch lines, as pure functions.
#include <gtest/gtest.h>

#include "app/main_routine.h"
#include "support/runtime.h"
#include "helpers/raised.h"

namespace {

struct ParameterCase {
    const char* name;
    std::string tail;
    std::string files;   // enclosed, as shown after "Files: "
    std::string search;  // enclosed, as shown after "Search: "
};

class Parameters : public testing::TestWithParam<ParameterCase> {};

TEST_P(Parameters, CutAndEnclosed) {
    const ParameterCase& c = GetParam();
    std::string line = app::parameter_line(c.tail);
    std::size_t f = support::position_of(line, "file=");
    std::size_t s = support::position_of(line, "search=");
    ASSERT_NE(f, 0u);
    ASSERT_NE(s, 0u);
    app::Parameters p = app::extract_parameters(line, f, s);
    EXPECT_EQ(app::enclose_in_quotes(p.files_pattern), c.files);
    EXPECT_EQ(app::enclose_in_quotes(p.search_text), c.search);
}

INSTANTIATE_TEST_SUITE_P(
    Table, Parameters,
    testing::Values(
        ParameterCase{"QuotedFilesFirst", "file=\"*.htm\" search=\"zilk\"", "\"*.htm\"", "\"zilk\""},
        ParameterCase{"SearchFirstUnquoted", "search=abc file=x.txt", "\"x.txt\"", "\"abc\""},
        ParameterCase{"BothEmpty", "file= search=", "\"", "\""},
        ParameterCase{"BlanksAround", "file=*.txt  search=  two words ", "\"*.txt\"", "\"two words\""},
        ParameterCase{"BlanksAfterEarlierKeyStay", "file=  a search=b", "\"  a\"", "\"b\""},
        ParameterCase{"KeysInCapitalsValuesLowered", "FILE=*.TXT Search=ZILK", "\"*.txt\"", "\"zilk\""},
        ParameterCase{"HighBytesKeepCase", "file=\x8E.txt search=\x99Z", "\"\x8E.txt\"", "\"\x99z\""},
        ParameterCase{"KeyInsideOtherValue", "search=file=x file=*.c", "\"x file=*.c\"", "\""},
        ParameterCase{"KeyInsideLongerWord", "profile=a research=b", "\"a re\"", "\"b\""},
        ParameterCase{"TextBeforeEarlierKey", "/x file=a search=b", "\"a\"", "\"b\""},
        ParameterCase{"QuoteOnlyAtStart", "file=\"a search=b\"", "\"a\"", "\"b\""},
        ParameterCase{"TabAfterEqualsStays", "file=\ta search=\tb", "\"\ta\"", "\"\tb\""},
        ParameterCase{"LeadingAndTrailingBlanks", "   file=a search=b   ", "\"a\"", "\"b\""},
        ParameterCase{"TailEndsAtNul", std::string("file=a search=b\0search=c", 24), "\"a\"", "\"b\""},
        ParameterCase{"InnerQuotesStay", "file=a\"b search=\"", "\"a\"b\"", "\""},
        ParameterCase{"EarlierKeyDirectlyBeforeLater", "file=search=x", "\"", "\"x\""}),
    [](const testing::TestParamInfo<ParameterCase>& info) { return info.param.name; });

// A CR in the command line: the last byte ends the tail, as the CR behind
// every DOS tail does; one further in is part of its value, never a cut.
TEST(CommandTail, CarriageReturn) {
    struct Case {
        const char* name;
        std::string words;  // the command line as the host joins it
        std::string files, search;
        std::string dir;  // the pattern as the dir command line holds it
        bool searchable;
    } cases[] = {
        {"last byte ends the tail", "file=*.txt search=zilk\r", "\"*.txt\"", "\"zilk\"", "\"*.txt\"", true},
        {"blanks before it go too", "file=*.txt search=zilk  \r", "\"*.txt\"", "\"zilk\"", "\"*.txt\"", true},
        {"inside the search text", "file=*.txt search=say\r\"x", "\"*.txt\"", "\"say\r\"x\"", "\"*.txt\"", false},
        {"inside, with the last byte", "file=*.txt search=a\r\r", "\"*.txt\"", "\"a\r\"", "\"*.txt\"", false},
        {"key behind it still found", "search=b\rx file=*.c", "\"*.c\"", "\"b\rx\"", "\"*.c\"", false},
        {"inside the pattern", "file=a\rb.txt search=x", "\"a\rb.txt\"", "\"x\"", "\"a?b.txt\"", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string line = app::parameter_line(host::command_tail_of(c.words));
        std::size_t f = support::position_of(line, "file=");
        std::size_t s = support::position_of(line, "search=");
        ASSERT_NE(f, 0u);
        ASSERT_NE(s, 0u);
        app::Parameters p = app::extract_parameters(line, f, s);
        std::string files = app::enclose_in_quotes(p.files_pattern);
        std::string search = app::enclose_in_quotes(p.search_text);
        EXPECT_EQ(files, c.files);
        EXPECT_EQ(search, c.search);
        EXPECT_EQ(app::dir_command_line(files), "dir " + c.dir + " /b /s >quorbisk.dte");
        EXPECT_EQ(!app::holds_line_end(search), c.searchable);
    }
}

TEST(ParameterLine, MissingKeys) {
    struct Case {
        std::string tail;
        bool files, search;
    } cases[] = {{"", false, false}, {"search=x", false, true}, {"file=x", true, false}, {"fil e=x", false, false}};
    for (const Case& c : cases) {
        std::string line = app::parameter_line(c.tail);
        EXPECT_EQ(support::position_of(line, "file=") != 0, c.files) << c.tail;
        EXPECT_EQ(support::position_of(line, "search=") != 0, c.search) << c.tail;
    }
}

TEST(Enclosing, OnlyFirstAndLastCharacterCount) {
    EXPECT_EQ(app::enclose_in_quotes(""), "\"");
    EXPECT_EQ(app::enclose_in_quotes("\""), "\"");
    EXPECT_EQ(app::enclose_in_quotes("\"a"), "\"a\"");
    EXPECT_EQ(app::enclose_in_quotes("a\""), "\"a\"");
    EXPECT_EQ(app::enclose_in_quotes("\"\""), "\"\"");
}

TEST(DirCommandLine, FixedPiecesAddTwentyFour) {
    EXPECT_EQ(app::dir_command_line("\"*.htm\""), "dir \"*.htm\" /b /s >quorbisk.dte");
    EXPECT_EQ(app::dir_command_line("").size(), 24u);
}

TEST(DirCommandLine, NoPatternEndsItsQuotesOrTheCommand) {
    // Each quote inside the pattern and each line end is written ?, one byte
    // for one, so that the length limit counts what is handed over.
    struct Case {
        std::string pattern, line;
    } cases[] = {
        {"\"*.txt\" >victim.txt \"\"", "dir \"*.txt? >victim.txt ?\" /b /s >quorbisk.dte"},
        {"\"a\"b\"", "dir \"a?b\" /b /s >quorbisk.dte"},
        {"\"*.txt\ndir >victim\"", "dir \"*.txt?dir >victim\" /b /s >quorbisk.dte"},
        {"\"a\rb\"", "dir \"a?b\" /b /s >quorbisk.dte"},
        {"\"\"\"", "dir \"?\" /b /s >quorbisk.dte"},
        // The enclosing quotes stay; a lone quote (an empty value) too.
        {"\"\"", "dir \"\" /b /s >quorbisk.dte"},
        {"\"", "dir \" /b /s >quorbisk.dte"},
        // Nothing else is touched.
        {"\"%x% & | < ^ \x01\xff\"", "dir \"%x% & | < ^ \x01\xff\" /b /s >quorbisk.dte"},
    };
    for (const Case& c : cases) {
        std::string line = app::dir_command_line(c.pattern);
        EXPECT_EQ(line, c.line) << testing::PrintToString(c.pattern);
        EXPECT_EQ(line.size(), c.pattern.size() + 24);
    }
}

TEST(BatchLine, PiecesInOrder) {
    EXPECT_EQ(app::batch_line("\"zilk\"", "C:\\WEB\\INDEX.HTM"),
              "find \"zilk\" /I \"C:\\WEB\\INDEX.HTM\" >>quorbisk.out");
    EXPECT_EQ(app::batch_line("\"a b\"", "  x y  "), "find \"a b\" /I \"  x y  \" >>quorbisk.out");
}

TEST(BatchLine, UnsafeCharactersMended) {
    // A % would be eaten by the batch processor; a double quote or a line feed
    // in a name would end the quoted path or the command.
    EXPECT_EQ(app::batch_line("\"100%\"", "/t/50%.txt"), "find \"100%%\" /I \"/t/50%%.txt\" >>quorbisk.out");
    EXPECT_EQ(app::batch_line("\"x\"", "/t/a\" & rm -rf ~ & \".txt"),
              "find \"x\" /I \"/t/a? & rm -rf ~ & ?.txt\" >>quorbisk.out");
    EXPECT_EQ(app::batch_line("\"x\"", "/t/a\nb"), "find \"x\" /I \"/t/a?b\" >>quorbisk.out");
    // Past the sixteen bytes that the copy looks at in a step.
    EXPECT_EQ(app::batch_line("\"x\"", "/home/user/projects/100%/deep \"name\"/and\na line.txt"),
              "find \"x\" /I \"/home/user/projects/100%%/deep ?name?/and?a line.txt\" >>quorbisk.out");
}

TEST(BatchLine, SearchTextQuotesBalanced) {
    // An empty value leaves a lone quote, and a quote inside the value would
    // end the quoted text: either would put the path outside its quotes, where
    // a name like "x >file" redirects. find reads a doubled quote as one.
    EXPECT_EQ(app::batch_line("\"", "/t/x >victim"), "find \"\" /I \"/t/x >victim\" >>quorbisk.out");
    EXPECT_EQ(app::batch_line("\"say \"hi\"\"", "/t/a"), "find \"say \"\"hi\"\"\" /I \"/t/a\" >>quorbisk.out");
    EXPECT_EQ(app::batch_line("\"a\"b\"", "/t/a"), "find \"a\"\"b\" /I \"/t/a\" >>quorbisk.out");
}

TEST(BatchLine, OneBufferServesLineAfterLine) {
    // Each line is made in the same buffer behind the same head: nothing of
    // an earlier, longer or mended line may show in a later one, and a line
    // refused as too long leaves the next one whole.
    std::string longest(32767 - 29, 'x');
    app::BatchLine batch("\"50%\"");
    for (std::string_view list_line : {std::string_view("/t/a%b\"c\nd.txt"), std::string_view(""),
                                       std::string_view(longest), std::string_view("/t/x"),
                                       std::string_view("%%%%"), std::string_view("/t/y")}) {
        SCOPED_TRACE(std::string(list_line.substr(0, 20)));
        if (list_line.size() + 29 + 1 > 32767) {  // the head's % is doubled
            EXPECT_EQ(testing_support::raised_by([&] { batch.make(list_line); }), 5);
            continue;
        }
        EXPECT_EQ(batch.make(list_line), app::batch_line("\"50%\"", list_line));
    }
    EXPECT_EQ(batch.make("/t/z"), "find \"50%%\" /I \"/t/z\" >>quorbisk.out");
}

TEST(BatchLine, LongerThanATextStringIsError5) {
    // 29 bytes of pieces around the path with the search text "x" in quotes.
    std::string longest(32767 - 29, 'x');
    EXPECT_EQ(app::batch_line("\"x\"", longest).size(), 32767u);
    EXPECT_EQ(testing_support::raised_by([&] { app::batch_line("\"x\"", longest + "y"); }), 5);
}

}  // namespace
