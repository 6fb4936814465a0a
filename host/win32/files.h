// DOS file handles over Windows file handles.
#pragma once

#include <string>
#include <vector>

#include <windows.h>

#include "host/dos.h"

namespace host::win32 {

class Win32Files final : public Files {
public:
    Win32Files();
    ~Win32Files() override;
    Win32Files(const Win32Files&) = delete;
    Win32Files& operator=(const Win32Files&) = delete;

    Answer current_directory(std::string& out) override;
    Answer open(const std::string& full_name, Access access) override;
    Answer create(const std::string& full_name) override;
    Answer read(int handle, uint8_t* buffer, uint16_t count) override;
    // A full disk answers with the bytes that did go out, as DOS does.
    Answer write(int handle, const uint8_t* buffer, uint16_t count) override;
    Answer seek_end(int handle) override;
    Answer close(int handle) override;
    Answer remove(const std::string& full_name) override;
    // A named mutex for the current directory, named by its volume and file
    // number, so that every name of the directory (a junction, another case)
    // finds the same one; no interpreter inherits it.
    Answer lock_directory() override;
    void unlock_directory() override;

    // The DOS error of the last call that failed (function 59h).
    uint16_t extended_error() const { return extended_error_; }
    // The Windows handle behind a DOS handle; INVALID_HANDLE_VALUE for none.
    HANDLE handle_of(int handle);

private:
    Answer failure(DWORD error);
    Answer opened(HANDLE file);
    Answer open_file(const std::string& full_name, DWORD access, DWORD disposition);

    std::vector<HANDLE> handles_;  // from DOS handle 5 on
    HANDLE printer_ = INVALID_HANDLE_VALUE;
    HANDLE directory_lock_ = nullptr;
    uint16_t extended_error_ = 0;
};

}  // namespace host::win32
