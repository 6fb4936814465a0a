// A batch line taken apart by its shape means exactly what the parse makes of it, or is left to the parse.
#include "qcmd/commands/command_parser.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Renders each word as value, begin, end and a q when quoted, so that one string comparison covers
// the number of words, their order, positions and quoting. An unquoted word "ab" from 3 to 5 shows
// as "[ab|3-5]".
std::string words_of(const qcmd::ParsedLine& parsed) {
    std::string shown;
    for (const auto& word : parsed.words) {
        shown += "[" + word.value + "|" + std::to_string(word.begin) + "-" + std::to_string(word.end) +
                 (word.quoted ? "q" : "") + "]";
    }
    return shown;
}

// Compares the two results field by field and prints the line with each mismatch. The EXPECT
// checks go on after a failure. The one ASSERT returns from this helper alone, so the calling test
// still runs its next line.
void expect_same(const qcmd::ParsedLine& fast, const qcmd::ParsedLine& full, const std::string& line) {
    EXPECT_EQ(fast.expanded, full.expanded) << line;
    EXPECT_EQ(fast.command, full.command) << line;
    EXPECT_EQ(fast.shown, full.shown) << line;
    EXPECT_EQ(fast.action, full.action) << line;
    EXPECT_EQ(fast.builtin, full.builtin) << line;
    EXPECT_EQ(fast.line.text, full.line.text) << line;
    // The counts must agree first: the loop runs to the size of full's list and uses the same
    // index on fast's.
    ASSERT_EQ(fast.line.redirections.size(), full.line.redirections.size()) << line;
    for (std::size_t i = 0; i < full.line.redirections.size(); ++i) {
        EXPECT_EQ(fast.line.redirections[i].kind, full.line.redirections[i].kind) << line;
        EXPECT_EQ(fast.line.redirections[i].target, full.line.redirections[i].target) << line;
    }
    EXPECT_EQ(fast.name.value, full.name.value) << line;
    EXPECT_EQ(fast.name.begin, full.name.begin) << line;
    EXPECT_EQ(fast.name.end, full.name.end) << line;
    EXPECT_EQ(words_of(fast), words_of(full)) << line;
    EXPECT_EQ(fast.appends_find_to_one_file(), full.appends_find_to_one_file()) << line;
}

// Each row is learnt from a full parse of its first line. Lines in `taken` are then read both by
// the shape and by the full parse, and the results must be equal. Lines in `left` must be turned
// down by matches() and parse() alike.
TEST(QcmdLineShape, ALineOfTheShapeMeansWhatTheParseMakesOfIt) {
    struct Case {
        std::string learnt;              // the line the shape is learnt from
        bool learns;                     // whether it has a shape
        std::vector<std::string> taken;  // lines of its shape
        std::vector<std::string> left;   // lines the parse must take
    };
    // Blanks, tabs and the characters | > < ^ & are plain text between quotes, so none of these
    // names may change how the line is taken apart. The NUL name is given its length of 13, since
    // a plain literal would end after the 6 bytes "/t/nul". The empty name and the one of 305
    // bytes try the lengths.
    const std::string names_with_specials[] = {
        "/t/a b.h", "/t/tab\there.h", "/t/pipe|name.h", "/t/x >out.h", "/t/<in.h", "/t/caret^&amp.h",
        "/t/ümlaut 日本.h", std::string("/t/nul\0byte.h", 13), "", "/t/" + std::string(300, 'x') + ".h", "rel.h",
    };
    std::vector<std::string> quorbisk_lines;
    for (const auto& name : names_with_specials)
        quorbisk_lines.push_back("find \"zilk\" /I \"" + name + "\" >>quorbisk.out");
    // In the first row the lines to leave depart from the learnt one in a single respect each: a
    // '%' or a quote inside the name, another switch, another output file, a word after it, no
    // quotes, another command, no redirection, or a colon in front.
    const Case cases[] = {
        {"find \"zilk\" /I \"/t/first.h\" >>quorbisk.out", true, quorbisk_lines,
         {"find \"zilk\" /I \"/t/50%off.h\" >>quorbisk.out", "find \"zilk\" /I \"/t/%PATH%.h\" >>quorbisk.out",
          "find \"zilk\" /I \"/t/say \"hi\".h\" >>quorbisk.out", "find \"zilk\" /V \"/t/a.h\" >>quorbisk.out",
          "find \"zilk\" /I \"/t/a.h\" >>other.out", "find \"zilk\" /I \"/t/a.h\" >>quorbisk.out x",
          "find \"zilk\" /I /t/a.h >>quorbisk.out", "rem \"zilk\" /I \"/t/a.h\" >>quorbisk.out",
          "find \"zilk\" /I \"/t/a.h\"", ":find \"zilk\" /I \"/t/a.h\" >>quorbisk.out"}},
        // Leading blanks on either side.
        {"  find \"zilk\" /I \"/t/first.h\" >>quorbisk.out", true,
         {"find \"zilk\" /I \"/t/b.h\" >>quorbisk.out", "\t find \"zilk\" /I \"/t/c d.h\" >>quorbisk.out"}, {}},
        // A hidden line's text starts after its '@': left to the parse.
        {"@find \"zilk\" \"/t/first.h\" >>quorbisk.out", false, {}, {}},
        // The command word and a switch as one ("find/I"), words after the
        // name, and a redirection before it.
        {"find/I \"zilk\" \"/t/first.h\" >>quorbisk.out", true, {"find/I \"zilk\" \"/t/a longer name.h\" >>quorbisk.out"},
         {}},
        {"find \"zilk\" \"/t/first.h\" /C >>quorbisk.out", true, {"find \"zilk\" \"/t/x.h\" /C >>quorbisk.out"}, {}},
        {"find \"zilk\" \"/t/a.h\" \"/t/first.h\" >>q.out", true, {"find \"zilk\" \"/t/a.h\" \"/t/zz.h\" >>q.out"},
         {"find \"zilk\" \"/t/b.h\" \"/t/zz.h\" >>q.out"}},
        {">>quorbisk.out find \"zilk\" \"/t/first.h\"", false, {}, {}},
        // No shape: a '%' anywhere, no quoted word last, or no command.
        {"find \"50%\" /I \"/t/first.h\" >>quorbisk.out", false, {}, {}},
        {"find \"zilk\" /I /t/first.h >>quorbisk.out", true, {"find \"zilk\" /I /t/first.h >>quorbisk.out"}, {}},
        {"echo \"x\" >>quorbisk.out", true, {"echo \"y z\" >>quorbisk.out"}, {"echo \"y\" >quorbisk.out"}},
        {"rem \"x\"", false, {}, {}},
        {">\"x\"", false, {}, {}},
    };
    const std::vector<std::string> no_parameters;
    // The array ends with a null pointer, as environ does.
    const char* const environment[] = {"PATH=/bin", nullptr};
    for (const auto& c : cases) {
        qcmd::ParsedLine learnt;
        qcmd::parse_batch_line(c.learnt, no_parameters, environment, learnt);
        qcmd::LineShape shape;
        // ASSERT, because the checks below use the shape. Rows that learn nothing have empty
        // lists, so for them this result is the whole test.
        ASSERT_EQ(shape.learn(c.learnt, learnt), c.learns) << c.learnt;
        // The learnt line itself, and a slot that held another line before.
        std::vector<std::string> taken = c.taken;
        if (c.learns) taken.push_back(c.learnt);
        // Kept across the lines of a row, while `full` is new for each: a field that parse()
        // failed to reset would still hold the previous line's value and differ.
        qcmd::ParsedLine fast;
        for (const auto& line : taken) {
            qcmd::ParsedLine full;
            qcmd::parse_batch_line(line, no_parameters, environment, full);
            EXPECT_TRUE(shape.matches(line)) << c.learnt << " then " << line;
            ASSERT_TRUE(shape.parse(line, fast)) << c.learnt << " then " << line;
            expect_same(fast, full, line);
        }
        for (const auto& line : c.left) {
            qcmd::ParsedLine untouched;
            // A marker that parse() must leave alone when it returns false, so a caller can hand
            // the same slot on to the full parse.
            untouched.expanded = "before";
            EXPECT_FALSE(shape.matches(line)) << c.learnt << " then " << line;
            EXPECT_FALSE(shape.parse(line, untouched)) << c.learnt << " then " << line;
            EXPECT_EQ(untouched.expanded, "before") << line;
        }
    }
}

}  // namespace
