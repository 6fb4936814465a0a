// qcmd's one parser of batch lines: what each line runs, as the table of commands says, and whether its
// search may run ahead, however the line spells it.
#include "qcmd/commands/builtin.h"
#include "qcmd/commands/command_parser.h"
#include "qcmd/shell/search_pipeline.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using qcmd::LineAction;

// What a parsed line runs, with its words as typed and its redirections.
std::string describe(const qcmd::ParsedLine& parsed, qcmd::SearchLineKind kind) {
    std::string runs;
    switch (parsed.action) {
    case LineAction::nothing:
        return "nothing";
    case LineAction::remark:
        return "remark";
    case LineAction::syntax_error:
        return "syntax error";
    case LineAction::pipe:
        return "pipe";
    case LineAction::only_redirections:
        runs = "redirections";
        break;
    case LineAction::help:
        runs = "help of " + std::string(parsed.builtin->name);
        break;
    case LineAction::not_builtin:
        runs = "no command: " + parsed.name.value;
        break;
    case LineAction::builtin:
        runs = std::string(parsed.builtin->name);
        if (kind == qcmd::SearchLineKind::Search) runs += " ahead";
        break;
    }
    const auto& text = parsed.line.text;
    for (const auto& word : parsed.words) runs += " " + text.substr(word.begin, word.end - word.begin);
    for (const auto& r : parsed.line.redirections) {
        runs += r.kind == qcmd::RedirectionKind::Input ? " <" : r.kind == qcmd::RedirectionKind::Output ? " >" : " >>";
        runs += r.target;
    }
    return runs;
}

// Each batch line parsed as the pipeline parses it: only "ahead" lines may
// search ahead of their turn, and every other line runs the same command
// one at a time.
TEST(QcmdBatchLines, WhatEachLineRuns) {
    struct Case {
        const char* line;
        const char* runs;
    };
    const Case cases[] = {
        // The search batch's own spelling and its equivalents.
        {R"(find "zilk" /I "F" >>quorbisk.out)", R"(find ahead "zilk" /I "F" >>quorbisk.out)"},
        {R"(find/I "zilk" "F" >>quorbisk.out)", R"(find ahead /I "zilk" "F" >>quorbisk.out)"},
        {R"(FIND "zilk" /i "F" >> quorbisk.out)", R"(find ahead "zilk" /i "F" >>quorbisk.out)"},
        {R"(find /I "zilk" "F">>quorbisk.out)", R"(find ahead /I "zilk" "F" >>quorbisk.out)"},
        {"  @Find/i/n\t\"zilk\" \"F\" >>\"quorbisk.out\"", R"(find ahead /i/n "zilk" "F" >>quorbisk.out)"},
        {R"(%1 "zilk" "F" >>%2)", R"(find ahead "zilk" "F" >>quorbisk.out)"},
        {R"(find "a|b" "F" >>quorbisk.out)", R"(find ahead "a|b" "F" >>quorbisk.out)"},
        // find, in its turn.
        {R"(find "zilk" "F" >quorbisk.out)", R"(find "zilk" "F" >quorbisk.out)"},
        {R"(find "zilk" "F")", R"(find "zilk" "F")"},
        {R"(find "zilk" <in.txt >>quorbisk.out)", R"(find "zilk" <in.txt >>quorbisk.out)"},
        {R"(find "zilk" "F" >>a >>b)", R"(find "zilk" "F" >>a >>b)"},
        // Other commands, and words that only look like find.
        {R"("find" "zilk" "F" >>quorbisk.out)", R"(no command: find "zilk" "F" >>quorbisk.out)"},
        {R"(find.exe "zilk" >>quorbisk.out)", R"(no command: find.exe "zilk" >>quorbisk.out)"},
        {R"(findstr "zilk" >>quorbisk.out)", R"(no command: findstr "zilk" >>quorbisk.out)"},
        {"type a.txt", "no command: type a.txt"},
        {"echo find >>quorbisk.out", "echo find >>quorbisk.out"},
        {"ECHO.find", "echo"},
        {"echo. /?", "echo /?"},
        {"dir/b/s *.txt >list", "dir /b/s *.txt >list"},
        {"dir /usr/include/*.h", "dir /usr/include/*.h"},
        {"chcp 437", "chcp 437"},
        {"exit 3", "exit 3"},
        // Help, remarks, labels and lines that run nothing.
        {"find /? >>quorbisk.out", "help of find /? >>quorbisk.out"},
        {"dir/?", "help of dir /?"},
        {"rem /?", "help of rem"},
        {R"(rem find "zilk" "F" >>quorbisk.out)", "remark"},
        {"rem /? more", "help of rem"},
        {"rem see dir /?", "remark"},
        {"rem/?", "help of rem /?"},
        {":find", "nothing"},
        {"", "nothing"},
        {"   ", "nothing"},
        {"@", "nothing"},
        {">>quorbisk.out", "redirections >>quorbisk.out"},
        {R"(find "zilk" "F" >>)", "syntax error"},
        {R"(find "zilk" "F" | more)", "pipe"},
        {"dir|sort", "pipe"},
    };
    const std::vector<std::string> parameters{"b.bat", "find", "quorbisk.out"};
    const char* environment[] = {nullptr};
    qcmd::SearchJob job;
    for (const auto& c : cases) {
        auto kind = qcmd::prepare_search_line(c.line, parameters, environment, job);
        EXPECT_EQ(describe(job, kind), c.runs) << c.line;
        EXPECT_EQ(kind == qcmd::SearchLineKind::Nothing, job.action == LineAction::nothing) << c.line;
    }
}

// What echoing a batch line shows: the command after its replacements, and
// nothing for a line hidden by '@'.
TEST(QcmdBatchLines, ShownForm) {
    struct Case {
        const char* line;
        const char* command;
        bool shown;
    };
    const Case cases[] = {
        {"  echo %1  ", "echo x  ", true},
        {"@echo %1", "@echo x", false},
        {"\t@ dir", "@ dir", false},
        {":label", "", false},
    };
    const std::vector<std::string> parameters{"b.bat", "x"};
    const char* environment[] = {nullptr};
    qcmd::ParsedLine parsed;
    for (const auto& c : cases) {
        qcmd::parse_batch_line(c.line, parameters, environment, parsed);
        EXPECT_EQ(parsed.command, c.command) << c.line;
        EXPECT_EQ(parsed.shown, c.shown) << c.line;
    }
}

// A batch parses every line into the same object: nothing of one line may
// stay behind for the next.
TEST(QcmdBatchLines, ReusedStorageParsesAsFresh) {
    const char* const lines[] = {
        R"(find/I "zilk" "/home/user/a long/path name.htm" >>quorbisk.out)",
        "echo.a>one>>two <\"in put\"",
        R"("quoted command" with words and more words)",
        "dir /?",
        "rem /?",
        "x | y",
        "dir >",
        "",
        R"(find "zilk" /I "b.htm" >>quorbisk.out)",
    };
    const std::vector<std::string> parameters{"b.bat"};
    const char* environment[] = {nullptr};
    qcmd::SearchJob reused;
    for (const auto* first : lines) {
        for (const auto* line : lines) {
            qcmd::prepare_search_line(first, parameters, environment, reused);
            auto reused_kind = qcmd::prepare_search_line(line, parameters, environment, reused);
            qcmd::SearchJob fresh;
            auto fresh_kind = qcmd::prepare_search_line(line, parameters, environment, fresh);
            EXPECT_EQ(describe(reused, reused_kind), describe(fresh, fresh_kind)) << first << " then " << line;
            EXPECT_EQ(reused.command, fresh.command) << first << " then " << line;
            EXPECT_EQ(reused.shown, fresh.shown) << first << " then " << line;
            if (fresh.action == LineAction::builtin || fresh.action == LineAction::not_builtin) {
                EXPECT_EQ(reused.name.value, fresh.name.value) << first << " then " << line;
                EXPECT_EQ(reused.name.end, fresh.name.end) << first << " then " << line;
            }
        }
    }
}

TEST(QcmdBuiltins, RemarkWordsAsDosReadsThem) {
    struct Case {
        const char* line;
        bool remark;
    };
    const Case cases[] = {
        {"rem", true},          {"REM anything >file", true}, {"rem.", true}, {"Rem\tx", true},
        {"remark", false},      {"re", false},                {"echo rem", false},
    };
    for (const auto& c : cases) EXPECT_EQ(qcmd::is_remark(c.line), c.remark) << c.line;
}

}  // namespace
