// The whole job on the in-memory host: what failures and a user break in the
// loop leave behind.
#include <gtest/gtest.h>

#include "app/main_routine.h"
#include "host/sim/sim.h"
#include "support/runtime.h"

namespace {

using host::sim::Call;
using host::sim::Fault;
using host::sim::SimHost;

std::string list_of(int lines) {
    std::string list;
    for (int i = 0; i < lines; ++i) list += "/t/file" + std::to_string(i) + ".txt\r\n";
    return list;
}

std::string batch_of(int lines) {
    std::string batch;
    for (int i = 0; i < lines; ++i) batch += "find \"x\" /I \"/t/file" + std::to_string(i) + ".txt\" >>quorbisk.out\r\n";
    return batch;
}

struct Job {
    SimHost sim;
    explicit Job(int lines, bool console = false) {
        if (!console) {
            sim.redirect_output();
            sim.redirect_input();
        }
        sim.system.tail = "file=*.txt search=x";
        std::string list = list_of(lines);
        sim.system.interpreter = [this, list](const std::string&, const std::string&) {
            sim.files.put("quorbisk.dte", list);
        };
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
    EXPECT_EQ(job.sim.files.count(Call::write), static_cast<int>((batch + 511) / 512));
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
    EXPECT_EQ(job.sim.files.get("quorbisk.out"), "old results");
    EXPECT_TRUE(job.sim.files.handles.empty());
}

TEST(JobOnSim, BreakInTheLoopThenFullDiskInTheExit) {
    // Five lines stay in the buffer: the first write of the batch is the close's.
    Job job(5, /*console=*/true);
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
    job.sim.keyboard.at_poll(polls_of_a_run(100) - 200, kCtrlBreak);
    job.run();
    EXPECT_NE(job.text().find("Found*Unterbrochen*"), std::string::npos) << job.text();
    std::string batch = *job.sim.files.get("quorbsk.bat");
    EXPECT_GT(batch.size(), 0u);
    EXPECT_LT(batch.size(), batch_of(100).size());
    EXPECT_EQ(batch_of(100).substr(0, batch.size()), batch);
    EXPECT_EQ(batch.substr(batch.size() - 2), "\r\n");
    EXPECT_EQ(job.sim.files.get("quorbisk.out"), "old results");
}

}  // namespace
