// qcmd's table of built-in commands: every row is found by its name, nothing else is.
#include "qcmd/builtin.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

TEST(QcmdBuiltins, EveryRowIsFoundByItsNameAndNothingElseIs) {
    std::set<std::string> names;
    std::string previous;
    for (const auto& command : qcmd::builtin_commands()) {
        SCOPED_TRACE(std::string(command.name));
        EXPECT_EQ(qcmd::find_builtin(command.name), &command);
        EXPECT_NE(command.run, nullptr);
        EXPECT_FALSE(command.help.empty());
        for (char c : command.name) EXPECT_FALSE(c >= 'A' && c <= 'Z');
        EXPECT_LT(previous, std::string(command.name)) << "the table is in the order of the names";
        previous = command.name;
        names.insert(std::string(command.name));
    }
    EXPECT_EQ(names, (std::set<std::string>{"chcp", "dir", "echo", "exit", "find", "rem"}));
    // Near misses are no command: they are batch files or bad commands, never
    // echo by elimination.
    for (const char* other : {"", "ech", "echox", "echo.", "dirs", "DIR", "find.exe", "cls", "type"})
        EXPECT_EQ(qcmd::find_builtin(other), nullptr) << other;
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
