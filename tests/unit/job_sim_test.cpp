// The whole job on the in-memory host: what failures and a user break in the
// loop leave behind.
#include <gtest/gtest.h>

#include "app/main_routine.h"
#include "host/sim/sim.h"
#include "support/runtime.h"

#include <functional>

namespace {

using host::sim::Call;
using host::sim::Fault;
using host::sim::SimHost;

std::string list_of(int lines) {
    std::string list;
    for (int i = 0; i < lines; ++i) list += "/t/file" + std::to_string(i) + ".txt\r\n";
    return list;
}

// Has to match the job's output byte for byte, as tests compare whole files and prefixes with it.
// A line with a one-digit number takes 43 bytes and one with two digits 44, so 100 lines make 4390
// bytes.
std::string batch_of(int lines) {
    std::string batch;
    for (int i = 0; i < lines; ++i) batch += "find \"x\" /I \"/t/file" + std::to_string(i) + ".txt\" >>quorbisk.out\r\n";
    return batch;
}

struct Job {
    SimHost sim;
    // With console set, input and output stay on the simulated screen and keyboard, and an error
    // or break then ends in a prompt that waits for a key.
    explicit Job(int lines, bool console = false) {
        if (!console) {
            sim.redirect_output();
            sim.redirect_input();
        }
        sim.system.tail = "file=*.txt search=x";
        std::string list = list_of(lines);
        // The lambda holds this, so a Job must stay where it was built; the list is copied because
        // the local one ends with the constructor.
        sim.system.interpreter = [this, list](const std::string&, const std::string&) {
            sim.files.put("quorbisk.dte", list);
        };
        // Serves as a marker: a run that reaches its normal end empties this file, and one stopped
        // earlier leaves the old text.
        sim.files.put("quorbisk.out", "old results");
    }
    void run() { support::run_program(sim.dos, app::main_routine); }
    std::string text() const { return sim.output(); }
};

// How many polls a whole run over that many list lines makes, so that a key
// can be scheduled a known distance before its end.
int polls_of_a_run(int lines) {
    Job probe(lines);
    probe.run();
    return probe.sim.keyboard.polls;
}

const host::KeyStroke kCtrlBreak{host::KeyStroke::Key::break_key, true, false};

TEST(JobOnSim, NormalRunBlocksAndCounts) {
    Job job(100);
    job.run();
    EXPECT_EQ(job.sim.files.get("quorbsk.bat"), batch_of(100));
    EXPECT_EQ(job.sim.files.get("quorbisk.out"), "");
    EXPECT_NE(job.text().find("Found 100 files.\r\n"), std::string::npos);
    // The batch reaches the disk in whole blocks, the list is read in blocks.
    std::size_t batch = batch_of(100).size();
    // Rounded up: 4390 bytes need eight full blocks of 512 and a ninth for the remaining 294.
    EXPECT_EQ(job.sim.files.count(Call::write), static_cast<int>((batch + 511) / 512));
    // The list of 1490 bytes fills two blocks and part of a third; the bound of 4 leaves room for
    // one more read that finds the end.
    EXPECT_LE(job.sim.files.count(Call::read), static_cast<int>(list_of(100).size() / 512 + 2));
}

TEST(JobOnSim, FullDiskInTheLoop) {
    Job job(100);
    // The second block of the batch only partly fits.
    job.sim.files.fail(Fault{Call::write, job.sim.files.path("quorbsk.bat"), 2, {}, uint16_t{100}});
    job.run();
    std::string out = job.text();
    EXPECT_NE(out.find("Found\r\nDiskette/Festplatte voll in Zeile "), std::string::npos) << out;
    // One report: the failed file was released before it, the exit does not meet it again.
    EXPECT_EQ(out.find("Diskette/Festplatte voll", out.find("voll") + 4), std::string::npos);
    EXPECT_EQ(job.sim.files.get("quorbsk.bat"), batch_of(100).substr(0, 612));
    // The old results survive because the run stopped before the point where this file is emptied.
    EXPECT_EQ(job.sim.files.get("quorbisk.out"), "old results");
    EXPECT_TRUE(job.sim.files.handles.empty());
}

TEST(JobOnSim, BreakInTheLoopThenFullDiskInTheExit) {
    // Five lines stay in the buffer: the first write of the batch is the close's.
    Job job(5, /*console=*/true);
    // Five lines come to 215 bytes, less than one block, so nothing has been written when the
    // break arrives. The exit's close then makes the first write, and that one takes no bytes.
    job.sim.keyboard.at_poll(polls_of_a_run(5) - 12, kCtrlBreak);
    job.sim.files.fail(Fault{Call::write, job.sim.files.path("quorbsk.bat"), 1, {}, uint16_t{0}, true});
    job.run();
    std::string direct(job.sim.system.direct.begin(), job.sim.system.direct.end());
    // The break text, then the report of the failing close, then one prompt.
    auto brk = direct.find("*Unterbrochen*");
    auto full = direct.find("\r\nDiskette/Festplatte voll in Zeile ");
    ASSERT_NE(brk, std::string::npos) << direct;
    ASSERT_NE(full, std::string::npos) << direct;
    EXPECT_LT(brk, full);
    EXPECT_EQ(job.sim.system.key_waits, 1);
    EXPECT_EQ(job.sim.files.get("quorbisk.out"), "old results");
    EXPECT_TRUE(job.sim.files.handles.empty());
}

TEST(JobOnSim, BreakInTheLoopKeepsWholeLines) {
    Job job(100);
    // Far enough from the end to fall inside the loop, which the report directly behind "Found"
    // confirms.
    job.sim.keyboard.at_poll(polls_of_a_run(100) - 200, kCtrlBreak);
    job.run();
    EXPECT_NE(job.text().find("Found*Unterbrochen*"), std::string::npos) << job.text();
    std::string batch = *job.sim.files.get("quorbsk.bat");
    EXPECT_GT(batch.size(), 0u);
    EXPECT_LT(batch.size(), batch_of(100).size());
    // Being a prefix of the full batch and ending in a line break together show that the cut lies
    // between two lines.
    EXPECT_EQ(batch_of(100).substr(0, batch.size()), batch);
    EXPECT_EQ(batch.substr(batch.size() - 2), "\r\n");
    EXPECT_EQ(job.sim.files.get("quorbisk.out"), "old results");
}

// ---------------------------------------------------------------- the job's own files

const std::string kOldList = "/t/stale.txt\r\n";

// The three files as an earlier run left them.
void leave_old_files(Job& job) {
    job.sim.files.put("quorbisk.dte", kOldList);
    job.sim.files.put("quorbsk.bat", "old batch\r\n");
}

TEST(JobOnSim, SecondRunInTheDirectoryRefusedBeforeAnyFile) {
    Job job(3);
    leave_old_files(job);
    job.sim.files.directory_taken_elsewhere = true;
    // Starts the counts from zero, so that the checks below see only the calls of the job itself.
    job.sim.files.reset_counts();
    job.run();
    EXPECT_NE(job.text().find("Search: \"x\"\r\n\r\nZugriff nicht gestattet in Zeile "), std::string::npos)
        << job.text();
    EXPECT_NE(job.text().find(" von Modul QUORBISK an Adresse 0011:0001\r\n"), std::string::npos);
    EXPECT_TRUE(job.sim.system.execs.empty());
    for (Call call : {Call::open, Call::create, Call::remove, Call::write, Call::truncate})
        EXPECT_EQ(job.sim.files.count(call), 0) << static_cast<int>(call);
    EXPECT_EQ(job.sim.files.get("quorbisk.dte"), kOldList);
    EXPECT_EQ(job.sim.files.get("quorbsk.bat"), "old batch\r\n");
    EXPECT_EQ(job.sim.files.get("quorbisk.out"), "old results");
}

TEST(JobOnSim, DirectoryHeldForTheJobAndGivenUpAtEveryExit) {
    enum class End { normal, fatal, user_break, prompt };
    // The fatal and prompt cases fail in the same way, as their interpreter writes no list; they
    // differ in that only prompt runs on the console and so waits for a key.
    for (End end : {End::normal, End::fatal, End::user_break, End::prompt}) {
        Job job(3, /*console=*/end == End::prompt);
        bool held_by_interpreter_call = false;
        // Replaces the interpreter set by the constructor, to note the state of the lock in the
        // middle of the job.
        job.sim.system.interpreter = [&](const std::string&, const std::string&) {
            held_by_interpreter_call = job.sim.files.directory_locked;
            if (end == End::normal || end == End::user_break) job.sim.files.put("quorbisk.dte", list_of(3));
        };
        if (end == End::user_break) job.sim.keyboard.at_poll(polls_of_a_run(3) - 4, kCtrlBreak);
        // Starts as true, so the check in the prompt case also fails if the wait for a key never
        // happens.
        bool held_at_prompt = true;
        job.sim.system.on_key_wait = [&] { held_at_prompt = job.sim.files.directory_locked; };
        job.run();
        EXPECT_TRUE(held_by_interpreter_call) << static_cast<int>(end);
        EXPECT_FALSE(job.sim.files.directory_locked) << static_cast<int>(end);
        if (end == End::user_break) {
            std::string out = job.text();
            EXPECT_NE(out.find("*Unterbrochen*"), std::string::npos) << out;
        }
        if (end == End::prompt) {
            EXPECT_EQ(job.sim.system.key_waits, 1);
            EXPECT_FALSE(held_at_prompt);  // the files are closed: the next run may come
        }
    }
}

// The old list must be deleted before the interpreter is called, or a command that writes nothing
// would leave stale names to be searched. Where the delete fails, the job stops without calling
// the interpreter.
TEST(JobOnSim, OldListGoneBeforeTheInterpreterRuns) {
    struct Case {
        const char* name;
        std::function<void(Job&)> arrange;
        bool interpreter_runs;
        // %% stands for the line number, which is not compared: the text before it and the
        // location after it are looked up separately.
        std::string report;  // the report's text and location
        bool list_kept;
    } cases[] = {
        // The interpreter writes nothing: the list is missing, not stale.
        {"no list written", [](Job&) {}, true, "Datei nicht gefunden in Zeile %% an Adresse 0011:0030", false},
        // DOS deletes no read-only file; a list that stays is never read.
        {"read-only list", [](Job& j) { j.sim.files.files[j.sim.files.path("quorbisk.dte")].read_only = true; },
         false, "Pfad-/Datei-Zugriffsfehler in Zeile %% an Adresse 0011:0010", true},
        {"list is a directory",
         [](Job& j) {
             // The file entry goes first so that the name stands for a directory alone; list_kept
             // is false here since there is no file to get.
             j.sim.files.files.erase(j.sim.files.path("quorbisk.dte"));
             j.sim.files.directories[j.sim.files.path("quorbisk.dte")] = true;
         },
         false, "Pfad-/Datei-Zugriffsfehler in Zeile %% an Adresse 0011:0010", false},
        {"delete in a sharing violation",
         [](Job& j) {
             j.sim.files.fail(Fault{Call::remove, j.sim.files.path("quorbisk.dte"), 1, host::Answer::failure(host::doserr::kAccessDenied), {}});
             // The delete itself reports plain access denied; the extended error makes the
             // difference between this report and the path/file access error of the read-only
             // list.
             j.sim.files.last_extended_error = host::doserr::kSharingViolation;
         },
         false, "Zugriff nicht gestattet in Zeile %% an Adresse 0011:0010", true},
        {"write-protected disk",
         [](Job& j) {
             j.sim.files.fail(Fault{Call::remove, j.sim.files.path("quorbisk.dte"), 1,
                                    host::Answer::crit(host::criterr::kWriteProtected, false), {}});
         },
         false, "Zugriff nicht gestattet in Zeile %% an Adresse 0011:0010", true},
        // A pattern too long for the command line changes nothing.
        {"pattern too long", [](Job& j) { j.sim.system.tail = "file=" + std::string(99, 'a') + " search=x"; },
         false, "Unzul\x84ssiger Funktionsaufruf in Zeile %% an Adresse 0011:0010", true},
    };
    for (const Case& c : cases) {
        Job job(3);
        leave_old_files(job);
        // Writes nothing, so any list present after the run must be the old one.
        job.sim.system.interpreter = [](const std::string&, const std::string&) {};
        // Must follow leave_old_files, because some cases change or remove the old list it puts
        // there.
        c.arrange(job);
        job.run();
        std::string out = job.text();
        std::string head = c.report.substr(0, c.report.find("%%"));
        std::string tail = c.report.substr(c.report.find("%%") + 2);
        auto at = out.find("\r\n" + head);
        ASSERT_NE(at, std::string::npos) << c.name << ": " << out;
        // Searched from the start of the report onwards, so a location elsewhere in the output
        // cannot satisfy it.
        EXPECT_NE(out.find(tail + "\r\n", at), std::string::npos) << c.name << ": " << out;
        EXPECT_EQ(job.sim.system.execs.size(), c.interpreter_runs ? 1u : 0u) << c.name;
        if (c.list_kept) EXPECT_EQ(job.sim.files.get("quorbisk.dte"), kOldList) << c.name;
        else EXPECT_FALSE(job.sim.files.get("quorbisk.dte")) << c.name;
        EXPECT_EQ(job.sim.files.get("quorbsk.bat"), "old batch\r\n") << c.name;
        EXPECT_EQ(job.sim.files.get("quorbisk.out"), "old results") << c.name;
        // "Found" is printed only once the list is being worked on, so its absence shows that each
        // case stopped before that.
        EXPECT_EQ(out.find("Found"), std::string::npos) << c.name;
    }
}

TEST(JobOnSim, SearchTextWithALineFeedFindsNothing) {
    Job job(3);
    // Copied into the batch, this text would spread over several lines and "dir /b >victim" would
    // stand there as a command of its own. The batch is expected to stay empty, while the three
    // files are still counted.
    job.sim.system.tail = "file=*.txt search=x\ndir /b >victim\nrem";
    job.run();
    EXPECT_NE(job.text().find("Found 3 files.\r\n"), std::string::npos) << job.text();
    EXPECT_EQ(job.sim.files.get("quorbsk.bat"), "");
    EXPECT_EQ(job.sim.files.get("quorbisk.out"), "");
    EXPECT_EQ(job.sim.files.get("quorbisk.dte"), list_of(3));
}

}  // namespace
