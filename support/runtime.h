// The frame around the main routine: the run-time state, start-up, the
// fatal report and the common exit, and the services of one run wired
// together.
#pragma once

#include <cstdint>
#include <string>

#include "host/dos.h"
#include "support/console.h"
#include "support/errors.h"
#include "support/keyboard_watch.h"
#include "support/text.h"
#include "support/textfile.h"

namespace support {

// Where the main routine stands, for the fatal report.
struct StepRecord {
    uint16_t step = 0;       // the main routine's step
    uint16_t operation = 0;  // the elementary operation within it
    uint32_t line = 0;       // its source line
};

// The process exit status of each way of ending, so that a script can tell
// a failed run from a good one (DOS ended them all with 0, the stack failure
// aside).
namespace exit_status {
constexpr int kNormal = 0;
constexpr int kFatalReport = 1;
constexpr int kMissingKey = 2;
// A stop asked for by a signal: 128 + its number, as shells report it.
constexpr int kSignalBase = 128;
// The user's break, as a shell reports an end by Ctrl+C (128 + SIGINT).
constexpr int kUserBreak = kSignalBase + 2;
constexpr int kStackFailure = 255;
}  // namespace exit_status

// The fatal report's bytes for an error code (CR LF, text, location, CR LF).
std::string fatal_report(uint16_t code, const StepRecord& where);

struct Runtime;
using MainRoutine = void (*)(Runtime&);

// The run-time state, one for the whole run, with the services it drives.
struct Runtime {
    Runtime(host::Dos& d, Console& c, TextFiles& f, KeyboardWatch& w, TextMemory& m, host::Version& v)
        : dos(d), console(c), files(f), watch(w), text_memory(m), dos_version(v) {}
    host::Dos& dos;
    Console& console;
    TextFiles& files;
    KeyboardWatch& watch;
    TextMemory& text_memory;
    // The version found at start-up; the text files read it too.
    host::Version& dos_version;

    uint16_t last_error = 0;
    // What the process ends with: set by the normal end, the fatal report and
    // the user break; the last of them counts.
    int exit_code = exit_status::kNormal;
    bool stdin_console = false;
    bool stdout_console = false;
    bool break_setting_saved = false;
    bool saved_break_setting = false;
    bool taken_over = false;
    // Paragraphs of the program's memory block, as granted at start-up; the
    // data area keeps kDataParagraphs of it across an interpreter call.
    uint32_t memory_block = 0;
    static constexpr uint32_t kDataParagraphs = 0x1000;
    StepRecord where{};

    // Polls for a user break and records the step for the fatal report.
    // The default argument gives the caller's line (gcc and clang alike; clang
    // 14 has no std::source_location).
    void step(uint16_t step_no, uint16_t operation, uint32_t line = __builtin_LINE()) {
        where = StepRecord{step_no, operation, line};
        watch.poll();
    }

    // Start-up, the main routine, the fatal path and the common exit. Returns
    // the process exit code.
    int run(MainRoutine main_routine);

    // The normal end: never returns. A run that ends for a missing key ends
    // normally too, with a status of its own.
    [[noreturn]] void normal_end(int status = exit_status::kNormal);
};

// All services of one run over a host, wired together. Tests build one over
// host/sim; run_program builds one over the host it is given.
struct Services {
    explicit Services(host::Dos& dos)
        : console(dos),
          watch(dos, console),
          files(dos, text_memory, dos_version),
          runtime(dos, console, files, watch, text_memory, dos_version) {}
    Services(const Services&) = delete;
    Services& operator=(const Services&) = delete;
    host::Version dos_version{};
    TextMemory text_memory;
    Console console;
    KeyboardWatch watch;
    TextFiles files;
    Runtime runtime;
};

// Builds the services over a host and runs the program: the entry point that
// main() and the tests share.
int run_program(host::Dos& dos, MainRoutine main_routine);

}  // namespace support
