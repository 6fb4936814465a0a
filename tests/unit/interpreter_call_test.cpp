// The command interpreter call on the in-memory host.
#include <gtest/gtest.h>

#include "host/sim/sim.h"
#include "support/interpreter_call.h"
#include "support/runtime.h"
#include "helpers/raised.h"

namespace {

using host::Answer;
using host::sim::SimHost;

// Checks how one command line reaches the command interpreter: the argument tail built for it, the
// choice of interpreter from the environment, and the whole call with its handover and errors. The
// later tests start a complete runtime on a SimHost whose answers are set beforehand, run one
// command in place of the main routine and then inspect what the host recorded. Settings on the
// host must therefore be made before run_program is called.
TEST(InterpreterTail, CountSlashCBlankLineCr) {
    EXPECT_EQ(support::interpreter_tail(""), std::string("\0\r", 2));
    // The count byte covers "/C " and the line but not the closing carriage return: 3 + 3 = 6 for
    // "dir". An empty line gets no "/C " at all, so its count is 0.
    EXPECT_EQ(support::interpreter_tail("dir"), "\x06/C dir\r");
    std::string longest(124, 'x');
    std::string tail = support::interpreter_tail(longest);
    EXPECT_EQ(static_cast<uint8_t>(tail[0]), 127);
    EXPECT_EQ(tail.size(), 1 + 3 + 124 + 1u);
    EXPECT_EQ(tail.substr(1, 3), "/C ");
    EXPECT_EQ(tail.back(), '\r');
    // 124 characters plus the three of "/C " give 127, the largest count accepted; one character
    // more raises error 5.
    EXPECT_EQ(testing_support::raised_by([&] { support::interpreter_tail(longest + "x"); }), 5);
}

// The name must match in case and without blanks around it, the first of several entries wins, and
// an empty value is returned as it is instead of the default.
TEST(InterpreterPath, ExactPrefixOnly) {
    struct Case {
        std::vector<std::string> env;
        std::string path;
    } cases[] = {
        {{}, "DEFAULT"},
        {{"COMSPEC=/bin/qcmd"}, "/bin/qcmd"},
        {{"comspec=/x"}, "DEFAULT"},
        {{"COMSPEC =/x"}, "DEFAULT"},
        {{" COMSPEC=/x"}, "DEFAULT"},
        {{"COMSPECX=/x", "COMSPEC=/a", "COMSPEC=/b"}, "/a"},
        {{"COMSPEC="}, ""},
    };
    for (const Case& c : cases) EXPECT_EQ(support::interpreter_path(c.env, "DEFAULT"), c.path);
}

// A run of the start-up with one command in place of the main routine.
std::string g_line;
// Takes its command from g_line, since the routine handed to run_program receives nothing but the
// runtime.
void run_one(support::Runtime& rt) {
    rt.step(17, 0x10);
    support::run_command(rt, g_line);
    rt.normal_end();
}

struct Outcome {
    std::string direct;
    std::size_t execs;
};

// Sets g_line before the start and afterwards collects what was written directly to the system and
// how many EXEC calls were made. A refused line shows as zero execs.
Outcome run(SimHost& sim, const std::string& line) {
    g_line = line;
    support::run_program(sim.dos, run_one);
    return {std::string(sim.system.direct.begin(), sim.system.direct.end()), sim.system.execs.size()};
}

TEST(RunCommand, HandsTheLineOverWithEverythingGivenBack) {
    SimHost sim;
    sim.system.env = {"PATH=/bin", "COMSPEC=/usr/bin/qcmd"};
    sim.system.break_flag = true;
    // Both flags start with the opposite of the expected value, so the checks fail if the
    // interpreter is never reached.
    bool break_during = false, keyboard_during = true;
    sim.system.interpreter = [&](const std::string&, const std::string&) {
        break_during = sim.system.break_flag;
        keyboard_during = sim.keyboard.is_installed;
    };
    Outcome o = run(sim, "dir \"*.c\" /b /s >quorbisk.dte");
    ASSERT_EQ(o.execs, 1u);
    EXPECT_EQ(sim.system.execs[0].path, "/usr/bin/qcmd");
    EXPECT_EQ(sim.system.execs[0].command_line, "dir \"*.c\" /b /s >quorbisk.dte");
    EXPECT_TRUE(sim.system.execs[0].given_back);
    EXPECT_TRUE(break_during);  // the user's setting while the command runs
    EXPECT_FALSE(keyboard_during);
    EXPECT_TRUE(o.direct.empty());
    // Taken over again afterwards, given back once more at the exit.
    EXPECT_EQ(sim.system.take_overs, 2);
    EXPECT_EQ(sim.system.give_backs, 2);
}

// The high byte of the return code tells how the child ended: 0x0182 has 1 there and counts as a
// break, while 0x0001 is a normal end with exit code 1. The break surfaces at step(2, 1), so
// went_on stays false.
TEST(RunCommand, AnInterpreterEndedByTheBreakIsABreakAtTheNextStep) {
    struct Case {
        uint16_t return_code;
        bool breaks;
    } cases[] = {
        {0x0000, false},  // a normal end
        {0x0001, false},  // a failed command
        {0x0182, true},   // ended by Ctrl+C
        {0x0200, false},  // a critical error
    };
    for (const Case& c : cases) {
        SimHost sim;
        sim.redirect_input();
        sim.system.exec_return_code = c.return_code;
        // Static, so that the lambda can set it without a capture; it has to be reset for each
        // case.
        static bool went_on;
        went_on = false;
        support::run_program(sim.dos, [](support::Runtime& rt) {
            rt.step(1, 1);
            support::run_command(rt, "dir");
            rt.step(2, 1);
            went_on = true;
            rt.normal_end();
        });
        EXPECT_EQ(went_on, !c.breaks) << c.return_code;
        EXPECT_EQ(std::string(sim.system.direct.begin(), sim.system.direct.end()), c.breaks ? "*Unterbrochen*" : "")
            << c.return_code;
    }
}

TEST(RunCommand, Failures) {
    struct Case {
        const char* name;
        std::size_t length;
        std::optional<Answer> exec;
        // Used up in order: the first entry answers the request on the way out, the next ones
        // those on the way back. In "less memory afterwards" the 8 with 0x2000 is followed by a
        // success, so the program goes on with less; a second 8 ends it.
        std::vector<Answer> memory;  // after the two start-up requests
        // Empty when no report is expected. One literal is split after \x84 because the d of
        // "digt" is a hex digit and would be read as part of the escape.
        std::string text;
        std::size_t execs;
    } cases[] = {
        {"124 runs", 124, std::nullopt, {}, "", 1},
        {"125 is refused before anything runs", 125, std::nullopt, {}, "Unzul\x84ssiger Funktionsaufruf in ", 0},
        {"no such interpreter", 10, Answer::failure(2), {}, "Unzul\x84ssiger Funktionsaufruf in ", 1},
        {"not a program", 10, Answer::failure(11), {}, "Unzul\x84ssiger Funktionsaufruf in ", 1},
        {"too little memory", 10, Answer::failure(8), {}, "Speicherkapazit\x84t reicht nicht aus in ", 1},
        {"arena broken on the way out", 10, std::nullopt, {Answer::failure(7)}, "DOS-Speicherbereich Fehler\r\n", 0},
        {"far heap on the way out", 10, std::nullopt, {Answer::failure(9)}, "Far Heap besch\x84" "digt\r\n", 0},
        {"less memory afterwards", 10, std::nullopt, {Answer::success(), Answer::failure(8, 0x2000), Answer::success()}, "", 1},
        {"no memory at all afterwards", 10, std::nullopt,
         {Answer::success(), Answer::failure(8, 0x2000), Answer::failure(8, 0x1000)}, "Speicherkapazit\x84t reicht nicht aus in ", 1},
        {"arena broken on the way back", 10, std::nullopt, {Answer::success(), Answer::failure(7)}, "DOS-Speicherbereich Fehler\r\n", 1},
    };
    for (const Case& c : cases) {
        SimHost sim;
        sim.redirect_input();
        sim.system.exec_answer = c.exec;
        // The start-up uses up these two answers: a refusal that names 0x8000 as available, then a
        // grant. The answers of the case have to be queued behind them.
        sim.system.memory_answers = {Answer::failure(8, 0x8000), Answer::success()};
        for (const Answer& a : c.memory) sim.system.memory_answers.push_back(a);
        Outcome o = run(sim, std::string(c.length, 'x'));
        EXPECT_EQ(o.execs, c.execs) << c.name;
        if (std::string(c.text).empty()) {
            EXPECT_EQ(o.direct, "") << c.name;
        } else {
            // Only the leading line break and the text are compared; the location that follows in
            // some reports is left out.
            EXPECT_EQ(o.direct.substr(0, 2 + std::string(c.text).size()), "\r\n" + std::string(c.text)) << c.name;
        }
        // Errors of EXEC are raised after the handover back.
        if (c.execs == 1) {
            // One takeover belongs to the start-up and one to the return from the command, even
            // when EXEC itself failed.
            EXPECT_EQ(sim.system.take_overs, 2) << c.name;
        }
    }
}

TEST(RunCommand, CursorTakenFromWhereTheCommandLeftIt) {
    struct Case {
        uint8_t row, column;  // 0-based, where the command left the cursor
        // Row 5 becomes 6 and row 23 becomes 24, but row 24 would be 25 and is held at 24.
        uint8_t console_row;  // 1-based afterwards
    } cases[] = {{5, 0, 6}, {23, 0, 24}, {24, 0, 24}};
    for (const Case& c : cases) {
        SimHost sim;
        sim.display.cursor_after_command = std::make_pair(c.row, c.column);
        g_line = "dir";
        uint8_t seen = 0;
        // A static pointer lets the lambda, which captures nothing, write into this pass's seen.
        static uint8_t* out;
        out = &seen;
        support::run_program(sim.dos, [](support::Runtime& rt) {
            support::run_command(rt, "dir");
            *out = rt.console.row();
            rt.normal_end();
        });
        EXPECT_EQ(seen, c.console_row) << int(c.row);
    }
}

}  // namespace
