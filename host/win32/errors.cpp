// The table of Windows errors in DOS terms.
#include "host/win32/errors.h"

namespace host::win32 {

// Win32Files::write asks this first and leaves its loop on either code, so the caller gets the
// count written so far instead of an error.
bool disk_full(uint32_t error) { return error == winerr::kDiskFull || error == winerr::kHandleDiskFull; }

Mapped answer_from_win32_error(uint32_t error) {
    // The same code serves as answer and as extended error.
    auto fail = [error](uint16_t code) { return Mapped{Answer::failure(code), code}; };
    // The extended error keeps the Windows number. The cast loses nothing, because only codes 19
    // to 31 come here.
    auto critical = [error](uint8_t code) {
        return Mapped{Answer::crit(code, false), static_cast<uint16_t>(error)};
    };
    switch (error) {
    case winerr::kFileNotFound: return fail(doserr::kFileNotFound);
    case winerr::kPathNotFound:
    case winerr::kInvalidDrive:
    case winerr::kInvalidName:
    case winerr::kBadPathname:
    case winerr::kFilenameExcedRange:
    case winerr::kDirectory:
    case winerr::kBadNetPath:
        return fail(doserr::kPathNotFound);
    case winerr::kTooManyOpenFiles: return fail(doserr::kTooManyOpenFiles);
    case winerr::kInvalidHandle: return fail(doserr::kInvalidHandle);
    case winerr::kNotEnoughMemory:
    case winerr::kOutOfMemory:
        return fail(doserr::kNotEnoughMemory);
    // DOS's own answer to these: access denied, with the reason in the
    // extended error.
    case winerr::kSharingViolation: return Mapped{Answer::failure(doserr::kAccessDenied), doserr::kSharingViolation};
    case winerr::kLockViolation: return Mapped{Answer::failure(doserr::kAccessDenied), doserr::kLockViolation};
    // No room for a new directory entry.
    case winerr::kDiskFull:
    // A failed write of data stops at disk_full and does not get this far; a failed create or
    // SetEndOfFile does.
    case winerr::kHandleDiskFull:
        return Mapped{Answer::failure(doserr::kAccessDenied), doserr::kCannotMake};
    case winerr::kWriteProtect: return critical(criterr::kWriteProtected);
    case winerr::kBadUnit: return critical(criterr::kUnknownUnit);
    case winerr::kNotReady: return critical(criterr::kNotReady);
    case winerr::kNotDosDisk: return critical(criterr::kUnknownMedium);
    case winerr::kOutOfPaper: return critical(criterr::kOutOfPaper);
    case winerr::kWriteFault: return critical(criterr::kWriteFault);
    // These four share one critical code, but the extended error still tells them apart: a CRC
    // error leaves 23, a failed seek 25.
    case winerr::kCrc:
    case winerr::kSeek:
    case winerr::kSectorNotFound:
    case winerr::kReadFault:
        return critical(criterr::kReadFault);
    case winerr::kGenFailure: return critical(criterr::kGeneralFailure);
    default:
        // Access denied, a directory opened as a file, and whatever else
        // refuses the call.
        return fail(doserr::kAccessDenied);
    }
}

// Kept apart from the table above because EXEC answers differently: a missing path gives file not
// found here, path not found there. Only the code is returned, so the extended error stays as it
// was.
uint16_t exec_error_from_win32_error(uint32_t error) {
    switch (error) {
    case winerr::kFileNotFound:
    case winerr::kPathNotFound:
    case winerr::kInvalidName:
    case winerr::kDirectory:
        return doserr::kFileNotFound;
    case winerr::kNotEnoughMemory:
    case winerr::kOutOfMemory:
        return doserr::kNotEnoughMemory;
    case winerr::kBadFormat:
    case winerr::kBadExeFormat:
        return doserr::kBadFormat;
    // Sharing violations end here too, without their reason.
    default: return doserr::kAccessDenied;
    }
}

}  // namespace host::win32
