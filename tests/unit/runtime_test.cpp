// The frame on the in-memory host: start-up, the fatal report, the exit
// prompt, the critical-error table and the memory steps.
#include <gtest/gtest.h>

#include <functional>

#include "app/main_routine.h"
#include "host/sim/sim.h"
#include "support/runtime.h"
#include "helpers/startup_screen.h"
#include "helpers/raised.h"

namespace {

using host::Answer;
using host::sim::Call;
using host::sim::Fault;
using host::sim::SimHost;

// Turns the recorded bytes into a string so that they compare with literals; code page bytes such
// as \x94 pass through unchanged.
std::string bytes(const std::vector<uint8_t>& v) { return std::string(v.begin(), v.end()); }

const std::string& kScreen = testing_support::kStartupScreen;

void fails_with(uint16_t code) { support::raise(code); }

// The error code is a template argument because a main routine takes the runtime and nothing else:
// main_raising<53> can be handed to run_program just like app::main_routine.
template <uint16_t Code>
void main_raising(support::Runtime& rt) {
    rt.step(1, 1);
    fails_with(Code);
}

// Versions are pairs of major and minor number. On DOS 1 the program ends with status 0 and leaves
// no trace: no message, no write to the display, and no settings taken over.
TEST(StartUp, DosOneEndsSilently) {
    SimHost sim;
    sim.system.dos = {1, 10};
    EXPECT_EQ(support::run_program(sim.dos, app::main_routine), 0);
    EXPECT_TRUE(sim.system.direct.empty());
    EXPECT_TRUE(sim.files.standard_output.empty());
    EXPECT_EQ(sim.display.stores, 0);
    EXPECT_EQ(sim.system.take_overs, 0);
}

// Unlike DOS 1, this version gets a message and status 1. The check still comes before the
// settings are taken over, so there is nothing to give back.
TEST(StartUp, Dos200IsRefusedWithoutScreenOrPrompt) {
    SimHost sim;
    sim.system.dos = {2, 0};
    EXPECT_EQ(support::run_program(sim.dos, app::main_routine), 1);
    EXPECT_EQ(bytes(sim.system.direct), "\r\nDOS 2.10 oder h\x94here Version erforderlich\r\n");
    EXPECT_EQ(sim.display.stores, 0);
    EXPECT_EQ(sim.system.key_waits, 0);
    EXPECT_EQ(sim.system.take_overs, 0);
}

// 2.10 is the lowest version that runs. No command tail is set, so the run gets as far as the
// start screen and then ends at the missing file= parameter.
TEST(StartUp, Dos210Runs) {
    SimHost sim;
    sim.redirect_output();
    sim.system.dos = {2, 10};
    support::run_program(sim.dos, app::main_routine);
    EXPECT_EQ(sim.output(), kScreen + "file= parameter missing. END\r\n");
}

// The text after "NO87=" is shown without its leading blanks, and if nothing is left no line
// appears at all. The name counts only in upper case and at the very start of the entry, so
// "no87=x" and " NO87=x" do nothing.
TEST(StartUp, No87MessageComesFirst) {
    struct Case {
        std::vector<std::string> env;
        std::string first;
    } cases[] = {
        {{"NO87=   Kein Koprozessor"}, "Kein Koprozessor\r\n"},
        {{"NO87="}, ""},
        {{"NO87=    "}, ""},
        {{"no87=x"}, ""},
        {{" NO87=x"}, ""},
        {{"PATH=/bin", "NO87=x y"}, "x y\r\n"},
    };
    for (const Case& c : cases) {
        SimHost sim;
        sim.redirect_output();
        sim.system.env = c.env;
        support::run_program(sim.dos, app::main_routine);
        // The NO87 entry stands last in each row's environment, so back() names the row in a
        // failure.
        EXPECT_EQ(sim.output(), c.first + kScreen + "file= parameter missing. END\r\n") << c.env.back();
    }
}

TEST(StartUp, SettingsTakenAndGivenBack) {
    SimHost sim;
    // Set before the run, so that the check below notices a run that switches the flag off and
    // does not put it back.
    sim.system.break_flag = true;
    support::run_program(sim.dos, app::main_routine);
    EXPECT_EQ(sim.system.take_overs, 1);
    EXPECT_EQ(sim.system.give_backs, 1);
    EXPECT_TRUE(sim.system.break_flag);
    EXPECT_FALSE(sim.keyboard.is_installed);
    EXPECT_TRUE(sim.display.released);
}

TEST(FatalReport, Layout) {
    struct Case {
        uint16_t code;
        support::StepRecord where;
        std::string report;
    } cases[] = {
        {53, {0x11, 0x30, 123}, "\r\nDatei nicht gefunden in Zeile 123 von Modul QUORBISK an Adresse 0011:0030\r\n"},
        {7, {0, 0, 0}, "\r\nSpeicherkapazit\x84t reicht nicht aus in Modul QUORBISK an Adresse 0000:0000\r\n"},
        {0x800D, {1, 2, 3}, "\r\n*Unterbrochen* in Zeile 3 von Modul QUORBISK an Adresse 0001:0002\r\n"},
        {0x9000, {0xAB, 0xCD, 9}, "\r\nZeichenkettenbereich besch\x84" "digt in Zeile 9 von Modul QUORBISK an Adresse 00AB:00CD\r\n"},
        {0x9400, {2, 1, 9}, "\r\nKeine Zeilennummer in Modul QUORBISK an Adresse 0002:0001\r\n"},
        {0x9803, {2, 1, 9}, "\r\nDOS-Speicherbereich Fehler\r\n"},
        {0x9804, {2, 1, 9}, "\r\nFar Heap besch\x84" "digt\r\n"},
    };
    for (const Case& c : cases) EXPECT_EQ(support::fatal_report(c.code, c.where), c.report) << c.code;
}

// The bytes \x81, \x84 and \x94 are umlauts in the DOS code page. A literal is split where the
// next letter is also a hex digit: in "ge\x94" "ffnet" the f's would otherwise become part of the
// escape.
TEST(FatalReport, EveryErrorHasItsText) {
    struct Case {
        uint16_t code;
        const char* text;
    } cases[] = {
        {5, "Unzul\x84ssiger Funktionsaufruf"}, {14, "Platz f\x81r Zeichenkette nicht ausreichend"},
        {24, "Laufzeitfehler am Ger\x84t"}, {25, "Ger\x84tefehler"}, {27, "Papier zu Ende"},
        {52, "Falscher Dateiname oder Dateinummer"}, {54, "Falscher Dateimodus"},
        {55, "Datei bereits ge\x94" "ffnet"}, {57, "Ger\x84te-E/A-Fehler"}, {61, "Diskette/Festplatte voll"},
        {62, "Eingabe nach Dateiende"}, {63, "Falsche Datensatznummer"}, {64, "Unzul\x84ssiger Dateiname"},
        {67, "Zu viele Dateien"}, {68, "Ger\x84t nicht verf\x81gbar"}, {70, "Zugriff nicht gestattet"},
        {71, "Diskette nicht bereit"}, {72, "Datentr\x84gerfehler"}, {75, "Pfad-/Datei-Zugriffsfehler"},
        {76, "Pfad nicht gefunden"}, {0x9802, "Speicherkapazit\x84t reicht nicht aus"},
        {0x8007, "Beliebige Taste zum Fortsetzen dr\x81" "cken"},
    };
    for (const Case& c : cases) EXPECT_EQ(support::error_text(c.code), c.text) << c.code;
}

// The program waits for a key only if input and output are both the console; with either one
// redirected, a script would hang at a prompt nobody answers. The report itself comes in all four
// cases, and the status stays 1.
TEST(FatalPath, PromptOnlyWhenBothEndsAreTheConsole) {
    struct Case {
        bool in_console, out_console;
        bool prompt;
    } cases[] = {{true, true, true}, {false, true, false}, {true, false, false}, {false, false, false}};
    for (const Case& c : cases) {
        SimHost sim;
        if (!c.in_console) sim.redirect_input();
        if (!c.out_console) sim.redirect_output();
        EXPECT_EQ(support::run_program(sim.dos, main_raising<53>), 1);
        std::string report = support::fatal_report(53, {1, 1, 0});
        std::string direct = bytes(sim.system.direct);
        // The 23 characters are CR, LF and "Datei nicht gefunden " with its closing blank. ASSERT,
        // because the prompt checks below read the same text.
        ASSERT_EQ(direct.substr(0, 23), "\r\nDatei nicht gefunden ");
        EXPECT_EQ(sim.system.key_waits, c.prompt ? 1 : 0);
        bool has_prompt = direct.find("Beliebige Taste zum Fortsetzen dr\x81" "cken") != std::string::npos;
        EXPECT_EQ(has_prompt, c.prompt);
        if (c.prompt) {
            // The prompt's 38 characters with CR LF on both sides make 42, so nothing may follow
            // it.
            EXPECT_EQ(direct.substr(direct.size() - 42), "\r\nBeliebige Taste zum Fortsetzen dr\x81" "cken\r\n");
        }
        // Redirected, the report lands in the output file.
        if (!c.out_console) {
            EXPECT_NE(sim.output().find("Datei nicht gefunden in Zeile"), std::string::npos);
        }
    }
}

// The same device code leads to different errors depending on the other two inputs. kNotReady
// gives 70 with a sharing violation, 24 on a character device and 71 on a disk. kUnknownMedium
// gives 72 on a disk but 57 on a character device, while kWriteFault gives 25 on both.
TEST(CriticalErrors, Table) {
    using namespace host::criterr;
    struct Case {
        uint8_t code;
        bool character;
        bool sharing;
        uint16_t error;
    } cases[] = {
        {kNotReady, false, true, 70},      {kWriteProtected, false, false, 70}, {kUnknownUnit, false, false, 68},
        {kOutOfPaper, true, false, 27},    {kWriteFault, true, false, 25},      {kWriteFault, false, false, 25},
        {kNotReady, true, false, 24},      {kGeneralFailure, true, false, 57},  {kNotReady, false, false, 71},
        {kUnknownMedium, false, false, 72}, {kGeneralFailure, false, false, 57}, {kUnknownMedium, true, false, 57},
    };
    // The code is printed through int because a uint8_t would go to the stream as a character.
    for (const Case& c : cases)
        EXPECT_EQ(support::critical_error_code({c.code, c.character}, c.sharing), c.error) << int(c.code);
}

TEST(CriticalErrors, HandlerSteps) {
    SimHost sim;
    // Stays set for all three raises below, so the change from 71 to 70 comes from the DOS version
    // alone.
    sim.files.last_extended_error = 32;
    using testing_support::raised_by;
    // Write protection gives 70 with or without a sharing violation; this call is here for the
    // disk reset checked next.
    EXPECT_EQ(raised_by([&] { support::raise_critical(sim.dos, {host::criterr::kWriteProtected, false}); }), 70);
    EXPECT_EQ(sim.system.disk_resets, 1);
    // A sharing violation is only one on DOS 3 and later.
    sim.system.dos = {2, 11};
    EXPECT_EQ(raised_by([&] { support::raise_critical(sim.dos, {host::criterr::kNotReady, false}); }), 71);
    sim.system.dos = {3, 30};
    EXPECT_EQ(raised_by([&] { support::raise_critical(sim.dos, {host::criterr::kNotReady, false}); }), 70);
}

// Counts the keyboard polls of an undisturbed run, so that a test can place a key a fixed number
// of polls before the end. The tail, the redirection and the interpreter must be the same as in
// the run that gets the key, or the count does not fit. The 7 taken off below depends on how often
// the program polls after that point, so a change there means choosing it anew.
int polls_of_a_normal_run() {
    SimHost sim;
    sim.redirect_output();
    sim.system.tail = "file=*.txt search=x";
    // Runs no batch: it only puts down the result file with one path, which the program then reads
    // and counts.
    sim.system.interpreter = [&sim](const std::string&, const std::string&) {
        sim.files.put("quorbisk.dte", "/t/a.txt\r\n");
    };
    support::run_program(sim.dos, app::main_routine);
    return sim.keyboard.polls;
}

// Each way of ending leaves its own exit status, so that a script can tell a
// failed run from a good one.
TEST(ExitStatus, EachEndingItsOwn) {
    using Key = host::KeyStroke::Key;
    // Status 0 is a run to the end, 1 a fatal report or a refused start, and 2 a missing
    // parameter. A request to stop gives 128 plus the signal number: 15 gives 143, 1 gives 129 and
    // 2 gives 130. The break key counts like signal 2, whether it reaches the program or ends the
    // interpreter.
    struct Case {
        const char* name;
        std::string tail;
        std::function<void(SimHost&)> arrange;
        int status;
        const char* shown;  // on standard output or in the direct output
    } cases[] = {
        {"normal end with the count", "file=*.txt search=x", nullptr, 0, "Found 1 files."},
        {"files key missing", "search=x", nullptr, 2, "file= parameter missing. END"},
        {"search key missing", "file=*.txt", nullptr, 2, "search= parameter string missing. END"},
        {"fatal report", "file=*.txt search=x",
         [](SimHost& sim) { sim.system.interpreter = nullptr; }, 1, "Datei nicht gefunden"},
        {"start-up failure", "file=*.txt search=x",
         [](SimHost& sim) { sim.system.memory_answers = {Answer::failure(7)}; }, 1, "DOS-Speicherbereich Fehler"},
        {"DOS 2.00", "file=*.txt search=x", [](SimHost& sim) { sim.system.dos = {2, 0}; }, 1,
         "DOS 2.10 oder h\x94here"},
        {"break key", "file=*.txt search=x",
         [](SimHost& sim) { sim.keyboard.at_poll(20, {Key::break_key, true, false}); }, 130, "*Unterbrochen*"},
        {"interpreter ended by the break", "file=*.txt search=x",
         [](SimHost& sim) { sim.system.exec_return_code = host::termination::kCtrlC << 8; }, 130, "*Unterbrochen*"},
        {"SIGTERM", "file=*.txt search=x",
         [](SimHost& sim) { sim.keyboard.at_poll(20, {Key::terminate, false, false, 15}); }, 143, "*Unterbrochen*"},
        {"SIGHUP", "file=*.txt search=x",
         [](SimHost& sim) { sim.keyboard.at_poll(20, {Key::terminate, false, false, 1}); }, 129, "*Unterbrochen*"},
        {"SIGINT without a terminal", "file=*.txt search=x",
         [](SimHost& sim) { sim.keyboard.at_poll(20, {Key::terminate, false, false, 2}); }, 130, "*Unterbrochen*"},
        {"the first request to stop names the status", "file=*.txt search=x",
         [](SimHost& sim) {
             // Both requests arrive at the same poll. The first decides, so the status is 128 + 1
             // = 129 and not 143.
             sim.keyboard.at_poll(20, {Key::terminate, false, false, 1});
             sim.keyboard.at_poll(20, {Key::terminate, false, false, 15});
         },
         129, "*Unterbrochen*"},
        {"a break whose exit meets a full disk", "file=*.txt search=x",
         [](SimHost& sim) {
             // At the count, with the batch's line still in its buffer.
             sim.keyboard.at_poll(polls_of_a_normal_run() - 7, {Key::break_key, true, false});
             // The break alone would end with 130. The write that fails on the way out turns the
             // ending into a fatal report with status 1.
             sim.files.fail(Fault{Call::write, "/sim/quorbsk.bat", 1, Answer::success(), uint16_t{3}, false});
         },
         1, "Diskette/Festplatte voll"},
        {"DOS 1", "file=*.txt search=x", [](SimHost& sim) { sim.system.dos = {1, 10}; }, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SimHost sim;
        sim.redirect_output();
        sim.system.tail = c.tail;
        sim.system.interpreter = [&sim](const std::string&, const std::string&) {
            sim.files.put("quorbisk.dte", "/t/a.txt\r\n");
        };
        // Called after the usual set-up, so a row can replace any part of it, such as the
        // interpreter. Rows without a change hold an empty function, which must not be called.
        if (c.arrange) c.arrange(sim);
        EXPECT_EQ(support::run_program(sim.dos, app::main_routine), c.status);
        EXPECT_NE(sim.output().find(c.shown), std::string::npos) << sim.output();
    }
}

// The first memory request is expected to fail with code 8 and a size: only then does a second
// answer come into play, and a plain success at the first step is itself an error. Code 9 at
// either step gives the far heap text, and the other failures here give the DOS memory text.
TEST(StartUp, MemoryFailures) {
    struct Case {
        std::vector<Answer> answers;
        std::string report;
    } cases[] = {
        {{Answer::success()}, "\r\nDOS-Speicherbereich Fehler\r\n"},
        {{Answer::failure(7)}, "\r\nDOS-Speicherbereich Fehler\r\n"},
        {{Answer::failure(9)}, "\r\nFar Heap besch\x84" "digt\r\n"},
        {{Answer::failure(8, 0x4000), Answer::failure(8, 0x3000)}, "\r\nDOS-Speicherbereich Fehler\r\n"},
        {{Answer::failure(8, 0x4000), Answer::failure(7)}, "\r\nDOS-Speicherbereich Fehler\r\n"},
        {{Answer::failure(8, 0x4000), Answer::failure(9)}, "\r\nFar Heap besch\x84" "digt\r\n"},
    };
    for (const Case& c : cases) {
        SimHost sim;
        sim.system.memory_answers.assign(c.answers.begin(), c.answers.end());
        support::run_program(sim.dos, app::main_routine);
        // Compared as a whole, so neither the start screen nor a prompt may come before or after
        // the report.
        EXPECT_EQ(bytes(sim.system.direct), c.report);
        // Neither end is redirected here, yet no key is waited for, unlike after a fatal report
        // from the main routine.
        EXPECT_EQ(sim.system.key_waits, 0);
        EXPECT_EQ(sim.display.stores, 0);
        // The settings are given back even though the main routine was never reached.
        EXPECT_EQ(sim.system.give_backs, 1);
    }
}

}  // namespace
