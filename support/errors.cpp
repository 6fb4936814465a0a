// Raising an error, and the critical-error handler's mapping.
#include "support/errors.h"

namespace support {

// Turns a failed DOS call into a thrown Raised. raise_critical collects the facts, with
// sharing_failure reading the extended error, then critical_error_code picks the run-time error
// from them without touching DOS, and raise throws it.
void raise(uint16_t code) { throw Raised{code}; }

uint16_t critical_error_code(const host::CriticalError& error, bool sharing) {
    using namespace host::criterr;
    // Tested first, so a sharing or lock violation outranks whatever code the error carries.
    if (sharing) return errcode::kPermissionDenied;
    switch (error.code) {
    case kWriteProtected: return errcode::kPermissionDenied;
    case kUnknownUnit: return errcode::kDeviceUnavailable;
    case kOutOfPaper: return errcode::kOutOfPaper;
    case kWriteFault: return errcode::kDeviceFault;
    default: break;
    }
    // Only codes the switch let through get here, so the device type decides: kNotReady becomes 24
    // on a character device but 71 on a disk.
    if (error.character_device)
        return error.code == kNotReady ? errcode::kDeviceTimeout : errcode::kDeviceIoError;
    if (error.code == kNotReady) return errcode::kDiskNotReady;
    if (error.code == kUnknownMedium) return errcode::kDiskMediaError;
    return errcode::kDeviceIoError;
}

void raise_critical(host::Dos& dos, const host::CriticalError& error) {
    if (error.code == host::criterr::kWriteProtected) dos.system.disk_reset();
    bool sharing = sharing_failure(dos.system, dos.system.version().major >= 3);
    dos.system.version();  // lets DOS leave its error state
    raise(critical_error_code(error, sharing));
}

bool sharing_failure(host::System& system, bool dos3_or_later) {
    if (!dos3_or_later) return false;
    uint16_t extended = system.extended_error();
    return extended == host::doserr::kSharingViolation || extended == host::doserr::kLockViolation;
}

}  // namespace support
