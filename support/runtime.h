// The frame around the main routine: start-up, raise, the fatal report, the
// critical-error mapping and the common exit.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "host/dos.h"

namespace support {

class Console;
class TextFiles;
class KeyboardWatch;
class TextMemory;

// Error codes of the run time's own conditions.
namespace errcode {
constexpr uint16_t kIllegalFunctionCall = 5;
constexpr uint16_t kOutOfMemory = 7;
constexpr uint16_t kOutOfStringSpace = 14;
constexpr uint16_t kDeviceTimeout = 24;
constexpr uint16_t kDeviceFault = 25;
constexpr uint16_t kOutOfPaper = 27;
constexpr uint16_t kBadFileNameOrNumber = 52;
constexpr uint16_t kFileNotFound = 53;
constexpr uint16_t kBadFileMode = 54;
constexpr uint16_t kFileAlreadyOpen = 55;
constexpr uint16_t kDeviceIoError = 57;
constexpr uint16_t kDiskFull = 61;
constexpr uint16_t kInputPastEnd = 62;
constexpr uint16_t kBadRecordNumber = 63;
constexpr uint16_t kBadFileName = 64;
constexpr uint16_t kTooManyFiles = 67;
constexpr uint16_t kDeviceUnavailable = 68;
constexpr uint16_t kPermissionDenied = 70;
constexpr uint16_t kDiskNotReady = 71;
constexpr uint16_t kDiskMediaError = 72;
constexpr uint16_t kPathFileAccessError = 75;
constexpr uint16_t kPathNotFound = 76;
constexpr uint16_t kUserBreak = 0x800D;
constexpr uint16_t kStringSpaceCorrupt = 0x9000;
constexpr uint16_t kNoLineNumber = 0x9400;
constexpr uint16_t kDosVersion = 0x9800;
constexpr uint16_t kStartupMemory = 0x9802;
constexpr uint16_t kDosMemoryArena = 0x9803;
constexpr uint16_t kFarHeapCorrupt = 0x9804;
}  // namespace errcode

// The one exception type: raising an error never returns.
struct Raised {
    uint16_t code;
};

// Thrown to leave the main routine for the common exit (normal end, user break).
struct ExitNow {};

[[noreturn]] void raise(uint16_t code);

// The German text of a message id or run-time error number, as code page 437
// bytes; empty when the table holds no entry.
std::string message_text(uint16_t id);

// The text of an error code: entry 1000h + n for a run-time error n, else the
// entry of the id itself.
std::string error_text(uint16_t code);

// The run-time error that a critical error raises (first matching row).
uint16_t critical_error_code(const host::CriticalError& error, bool sharing_failure);

// The critical-error handler's steps for a failed call: disk reset for a
// write-protected disk, the extended error on DOS 3 and later (a sharing or lock
// violation), a version call, and the run-time error of the table. The caller
// has already closed and released the file the call was for.
[[noreturn]] void raise_critical(host::Dos& dos, const host::CriticalError& error);

// Where the main routine stands, for the fatal report.
struct StepRecord {
    uint16_t step = 0;       // the main routine's step
    uint16_t operation = 0;  // the elementary operation within it
    uint32_t line = 0;       // its source line
};

// The fatal report's bytes for an error code (CR LF, text, location, CR LF).
std::string fatal_report(uint16_t code, const StepRecord& where);

struct Runtime;
using MainRoutine = void (*)(Runtime&);

// The run-time state and the services, one set for the whole run.
struct Runtime {
    Runtime(host::Dos& d, Console& c, TextFiles& f, KeyboardWatch& w, TextMemory& m)
        : dos(d), console(c), files(f), watch(w), text_memory(m) {}
    host::Dos& dos;
    Console& console;
    TextFiles& files;
    KeyboardWatch& watch;
    TextMemory& text_memory;

    uint16_t last_error = 0;
    bool stdin_console = false;
    bool stdout_console = false;
    bool break_setting_saved = false;
    bool saved_break_setting = false;
    bool taken_over = false;
    bool directory_locked = false;  // the current directory is this run's
    host::Version dos_version{};
    // Paragraphs of the program's memory block, as granted at start-up; the
    // data area keeps kDataParagraphs of it across an interpreter call.
    uint32_t memory_block = 0;
    static constexpr uint32_t kDataParagraphs = 0x1000;
    StepRecord where{};

    // The common exit's Close all, registered by the text files.
    std::function<void()> close_all_hook;

    // Polls for a user break and records the step for the fatal report.
    // The default argument gives the caller's line (gcc and clang alike; clang
    // 14 has no std::source_location).
    void step(uint16_t step_no, uint16_t operation, uint32_t line = __builtin_LINE());

    // Start-up, the main routine, the fatal path and the common exit. Returns
    // the process exit code.
    int run(MainRoutine main_routine);

    // The critical-error handler for a failed DOS call (see raise_critical).
    [[noreturn]] void critical(const host::CriticalError& error) { raise_critical(dos, error); }

    // The normal end: never returns.
    [[noreturn]] void normal_end();
};

}  // namespace support

#include "support/console.h"
#include "support/keyboard_watch.h"
#include "support/text.h"
#include "support/textfile.h"

namespace support {

// All services of one run over a host, wired together. Tests build one over
// host/sim; run_program builds one over the host it is given.
struct Services {
    explicit Services(host::Dos& dos)
        : console(dos), runtime(dos, console, files, watch, text_memory), watch(runtime), files(runtime) {}
    Services(const Services&) = delete;
    Services& operator=(const Services&) = delete;
    TextMemory text_memory;
    Console console;
    Runtime runtime;
    KeyboardWatch watch;
    TextFiles files;
};

// Builds the services over a host and runs the program: the entry point that
// main() and the tests share.
int run_program(host::Dos& dos, MainRoutine main_routine);

}  // namespace support
