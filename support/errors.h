// The run time's error vocabulary: the error codes, raising, the message
// texts and the mapping of critical errors. Everything that raises includes
// this; it includes none of its users.
#pragma once

#include <cstdint>
#include <string>

#include "host/dos.h"

namespace support {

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

// Thrown to leave the main routine for the common exit: the normal end.
struct ExitNow {};

// Thrown by the keyboard watch once the break text is written: the common
// exit records the user break and goes on as for the normal end.
struct BreakTaken {
    // The number of the signal that asked the program to stop (SIGTERM,
    // SIGHUP), 0 for the break key or an interpreter ended by it.
    int signal = 0;
};

[[noreturn]] void raise(uint16_t code);

// The German text of a message id or run-time error number, as code page 437
// bytes; empty when the table holds no entry.
std::string message_text(uint16_t id);

// The text of an error code: entry 1000h + n for a run-time error n, else the
// entry of the id itself.
std::string error_text(uint16_t code);

// The run-time error that a critical error raises (first matching row).
uint16_t critical_error_code(const host::CriticalError& error, bool sharing);

// The critical-error handler's steps for a failed call: disk reset for a
// write-protected disk, the extended error on DOS 3 and later (a sharing or lock
// violation), a version call, and the run-time error of the table. The caller
// has already closed and released the file the call was for.
[[noreturn]] void raise_critical(host::Dos& dos, const host::CriticalError& error);

// The critical-error handler for an answer that is a critical error; returns
// for any other answer.
inline void raise_if_critical(host::Dos& dos, const host::Answer& answer) {
    if (answer.kind == host::Answer::Kind::critical) raise_critical(dos, answer.critical);
}

// A refusal that DOS 3 and later name a sharing or lock violation in their
// extended error; before DOS 3 there is no such thing to ask about.
bool sharing_failure(host::System& system, bool dos3_or_later);

}  // namespace support
