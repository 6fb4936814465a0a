// DOS file handles over POSIX descriptors.
#pragma once

#include <string>
#include <sys/types.h>

#include "host/dos.h"

namespace host::posix {

// Translates an errno value of a file call into a DOS answer (an error code or
// a critical error) by the host's mapping table. ENOENT is told apart by
// whether the directory that full_name names exists.
Answer answer_from_errno(int error_number, const std::string& full_name);

class PosixFiles final : public Files {
public:
    PosixFiles();
    // Whether descriptor 4 was open at start-up: the printer.
    bool printer_attached() const { return printer_attached_; }

    Answer current_directory(std::string& out) override;
    // Open, create and remove keep the rules of a sticky directory that
    // others may write (platform/posix/sticky_directory.h): what another
    // user planted there is access denied.
    Answer open(const std::string& full_name, Access access) override;
    Answer create(const std::string& full_name) override;
    Answer read(int handle, uint8_t* buffer, uint16_t count) override;
    // A full disk (ENOSPC, EDQUOT, EFBIG) answers with the bytes that did go
    // out, as DOS does; handle 1 goes straight to descriptor 1.
    Answer write(int handle, const uint8_t* buffer, uint16_t count) override;
    Answer cut_and_write(int handle, const uint8_t* buffer, uint16_t count) override;
    Answer seek_end(int handle) override;
    Answer close(int handle) override;
    Answer remove(const std::string& full_name) override;
    // An flock on the current directory, on a descriptor that no interpreter
    // inherits. A directory that cannot be opened for reading, or a file
    // system without locks, runs unlocked, as before.
    Answer lock_directory() override;
    void unlock_directory() override;

    // The DOS error of the last call that failed (function 59h).
    uint16_t extended_error() const { return extended_error_; }

private:
    Answer failure(int error_number, const std::string& full_name = std::string());
    Answer opened(int descriptor, const std::string& full_name);

    bool printer_attached_ = false;
    uint16_t extended_error_ = 0;
    int lock_descriptor_ = -1;
};

}  // namespace host::posix
