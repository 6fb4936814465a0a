// Windows error codes in DOS terms. Most of them are the DOS numbers already;
// the rest are mapped here once. No Windows headers: the table is tried on any
// machine.
#pragma once

#include <cstdint>

#include "host/dos.h"

namespace host::win32 {

// The Windows error codes this host tells apart, as winerror.h numbers them.
namespace winerr {
constexpr uint32_t kFileNotFound = 2;
constexpr uint32_t kPathNotFound = 3;
constexpr uint32_t kTooManyOpenFiles = 4;
constexpr uint32_t kAccessDenied = 5;
constexpr uint32_t kInvalidHandle = 6;
constexpr uint32_t kNotEnoughMemory = 8;
constexpr uint32_t kBadFormat = 11;
constexpr uint32_t kOutOfMemory = 14;
constexpr uint32_t kInvalidDrive = 15;
constexpr uint32_t kWriteProtect = 19;
constexpr uint32_t kBadUnit = 20;
constexpr uint32_t kNotReady = 21;
constexpr uint32_t kCrc = 23;
constexpr uint32_t kSeek = 25;
constexpr uint32_t kNotDosDisk = 26;
constexpr uint32_t kSectorNotFound = 27;
constexpr uint32_t kOutOfPaper = 28;
constexpr uint32_t kWriteFault = 29;
constexpr uint32_t kReadFault = 30;
constexpr uint32_t kGenFailure = 31;
constexpr uint32_t kSharingViolation = 32;
constexpr uint32_t kLockViolation = 33;
constexpr uint32_t kHandleEof = 38;
constexpr uint32_t kHandleDiskFull = 39;
constexpr uint32_t kBadNetPath = 53;
constexpr uint32_t kBrokenPipe = 109;
constexpr uint32_t kDiskFull = 112;
constexpr uint32_t kInvalidName = 123;
constexpr uint32_t kBadPathname = 161;
constexpr uint32_t kBadExeFormat = 193;
constexpr uint32_t kFilenameExcedRange = 206;
constexpr uint32_t kDirectory = 267;
}  // namespace winerr

// The DOS answer to a failed file call, and the extended error (function 59h)
// that goes with it.
struct Mapped {
    Answer answer;
    uint16_t extended = 0;
};

Mapped answer_from_win32_error(uint32_t error);

// A full disk: what DOS reports as a short write.
bool disk_full(uint32_t error);

// The EXEC error of a failed CreateProcess.
uint16_t exec_error_from_win32_error(uint32_t error);

}  // namespace host::win32
