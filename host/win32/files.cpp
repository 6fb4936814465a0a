// DOS file handles over CreateFileW, the directory lock, and removing a file.
#include "host/win32/files.h"

#include "host/win32/errors.h"
#include "platform/win32/text.h"

namespace host::win32 {

using platform::win32::file_name;
using platform::win32::narrow;

namespace {

constexpr int kStandardOutput = 1;
constexpr int kStandardError = 2;
constexpr int kPrinter = 4;
// Handles 0 to 4 are DOS's standard handles; a file never gets one of them.
constexpr int kFirstFileHandle = 5;

// DOS's compatibility mode: a file open for reading may be read by others at
// the same time, a file open for writing is this program's alone, and no one
// may write to a file this program reads. A second opener is refused with a
// sharing violation.
constexpr DWORD kCompatibilitySharing = FILE_SHARE_READ;

std::wstring hex(DWORD value) {
    std::wstring digits(8, L'0');
    for (int i = 7; i >= 0; --i, value >>= 4) digits[static_cast<std::size_t>(i)] = L"0123456789abcdef"[value & 15];
    return digits;
}

}  // namespace

Win32Files::Win32Files() = default;

Win32Files::~Win32Files() {
    for (HANDLE h : handles_)
        if (h != INVALID_HANDLE_VALUE) ::CloseHandle(h);
    if (printer_ != INVALID_HANDLE_VALUE) ::CloseHandle(printer_);
    unlock_directory();
}

Answer Win32Files::failure(DWORD error) {
    Mapped mapped = answer_from_win32_error(error);
    extended_error_ = mapped.extended;
    return mapped.answer;
}

HANDLE Win32Files::handle_of(int handle) {
    switch (handle) {
    case 0: return ::GetStdHandle(STD_INPUT_HANDLE);
    case kStandardOutput: return ::GetStdHandle(STD_OUTPUT_HANDLE);
    case kStandardError: return ::GetStdHandle(STD_ERROR_HANDLE);
    case kPrinter:
        // The printer is the DOS device PRN, opened at its first use.
        if (printer_ == INVALID_HANDLE_VALUE)
            printer_ = ::CreateFileW(L"PRN", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                     OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        return printer_;
    default: break;
    }
    if (handle < kFirstFileHandle) return INVALID_HANDLE_VALUE;
    std::size_t index = static_cast<std::size_t>(handle - kFirstFileHandle);
    return index < handles_.size() ? handles_[index] : INVALID_HANDLE_VALUE;
}

Answer Win32Files::current_directory(std::string& out) {
    DWORD length = ::GetCurrentDirectoryW(0, nullptr);
    if (length == 0) return failure(::GetLastError());
    std::wstring buffer(length, L'\0');
    length = ::GetCurrentDirectoryW(length, buffer.data());
    if (length == 0) return failure(::GetLastError());
    buffer.resize(length);
    out = narrow(buffer);
    return Answer::success();
}

// A directory never gets here: CreateFileW refuses to open one as a file
// with access denied, as DOS does.
Answer Win32Files::opened(HANDLE file) {
    for (std::size_t i = 0; i < handles_.size(); ++i) {
        if (handles_[i] == INVALID_HANDLE_VALUE) {
            handles_[i] = file;
            return Answer::success(static_cast<uint32_t>(i + kFirstFileHandle));
        }
    }
    handles_.push_back(file);
    return Answer::success(static_cast<uint32_t>(handles_.size() - 1 + kFirstFileHandle));
}

Answer Win32Files::open_file(const std::string& full_name, DWORD access, DWORD disposition) {
    std::wstring name = file_name(full_name);
    HANDLE file = ::CreateFileW(name.c_str(), access, kCompatibilitySharing, nullptr, disposition,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return failure(::GetLastError());
    return opened(file);
}

Answer Win32Files::open(const std::string& full_name, Access access) {
    return open_file(full_name, access == Access::read_only ? GENERIC_READ : GENERIC_WRITE, OPEN_EXISTING);
}

Answer Win32Files::create(const std::string& full_name) {
    return open_file(full_name, GENERIC_WRITE, CREATE_ALWAYS);
}

Answer Win32Files::read(int handle, uint8_t* buffer, uint16_t count) {
    HANDLE h = handle_of(handle);
    if (h == INVALID_HANDLE_VALUE || h == nullptr) return failure(ERROR_INVALID_HANDLE);
    DWORD got = 0;
    if (!::ReadFile(h, buffer, count, &got, nullptr)) {
        DWORD error = ::GetLastError();
        // The writer of a pipe has gone: the end of the input.
        if (error == ERROR_BROKEN_PIPE || error == ERROR_HANDLE_EOF) return Answer::success(0);
        return failure(error);
    }
    return Answer::success(got);
}

Answer Win32Files::write(int handle, const uint8_t* buffer, uint16_t count) {
    HANDLE h = handle_of(handle);
    if (handle == kPrinter && h == INVALID_HANDLE_VALUE) return Answer::crit(criterr::kNotReady, true);
    if (h == INVALID_HANDLE_VALUE || h == nullptr) return failure(ERROR_INVALID_HANDLE);
    if (count == 0) {
        // DOS cuts a file at its position here; the standard handles and
        // devices have nothing to cut.
        if (handle < kFirstFileHandle || ::GetFileType(h) != FILE_TYPE_DISK) return Answer::success(0);
        if (!::SetEndOfFile(h)) return failure(::GetLastError());
        return Answer::success(0);
    }
    DWORD done = 0;
    while (done < count) {
        DWORD put = 0;
        if (!::WriteFile(h, buffer + done, count - done, &put, nullptr)) {
            DWORD error = ::GetLastError();
            if (disk_full(error)) break;
            return failure(error);
        }
        if (put == 0) break;  // a full disk that says nothing
        done += put;
    }
    return Answer::success(done);
}

Answer Win32Files::seek_end(int handle) {
    HANDLE h = handle_of(handle);
    if (h == INVALID_HANDLE_VALUE || h == nullptr) return failure(ERROR_INVALID_HANDLE);
    // A pipe or the console has no end to move to; DOS answers a device with
    // success.
    if (::GetFileType(h) != FILE_TYPE_DISK) return Answer::success(0);
    LARGE_INTEGER end{};
    if (!::SetFilePointerEx(h, LARGE_INTEGER{}, &end, FILE_END)) return failure(::GetLastError());
    return Answer::success(static_cast<uint32_t>(end.QuadPart));
}

Answer Win32Files::close(int handle) {
    if (handle < kFirstFileHandle) {
        // The standard handles stay open for the rest of the process; the
        // printer is opened again at its next use.
        if (handle == kPrinter && printer_ != INVALID_HANDLE_VALUE) {
            ::CloseHandle(printer_);
            printer_ = INVALID_HANDLE_VALUE;
        }
        return Answer::success();
    }
    std::size_t index = static_cast<std::size_t>(handle - kFirstFileHandle);
    if (index >= handles_.size() || handles_[index] == INVALID_HANDLE_VALUE) return failure(ERROR_INVALID_HANDLE);
    HANDLE h = handles_[index];
    handles_[index] = INVALID_HANDLE_VALUE;
    if (!::CloseHandle(h)) return failure(::GetLastError());
    return Answer::success();
}

Answer Win32Files::remove(const std::string& full_name) {
    // A symbolic link is removed, not what it names.
    if (!::DeleteFileW(file_name(full_name).c_str())) return failure(::GetLastError());
    return Answer::success();
}

Answer Win32Files::lock_directory() {
    if (directory_lock_ != nullptr) return Answer::success();
    HANDLE directory = ::CreateFileW(L".", 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                     OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (directory == INVALID_HANDLE_VALUE) return failure(::GetLastError());
    BY_HANDLE_FILE_INFORMATION info{};
    BOOL known = ::GetFileInformationByHandle(directory, &info);
    DWORD error = known ? 0 : ::GetLastError();
    ::CloseHandle(directory);
    // A file system that numbers no files runs unlocked, as before.
    if (!known) return error == ERROR_INVALID_FUNCTION ? Answer::success() : failure(error);
    std::wstring id = hex(info.dwVolumeSerialNumber) + L"-" + hex(info.nFileIndexHigh) + hex(info.nFileIndexLow);
    // Global: a run in another session (a second desktop, a service) counts
    // too; where that namespace is refused, the session's own.
    HANDLE mutex = ::CreateMutexW(nullptr, FALSE, (L"Global\\quorbisk-directory-" + id).c_str());
    if (mutex == nullptr && ::GetLastError() == ERROR_ACCESS_DENIED)
        mutex = ::CreateMutexW(nullptr, FALSE, (L"Local\\quorbisk-directory-" + id).c_str());
    if (mutex == nullptr) return failure(::GetLastError());
    if (::GetLastError() == ERROR_ALREADY_EXISTS) {
        ::CloseHandle(mutex);
        extended_error_ = doserr::kSharingViolation;
        return Answer::failure(doserr::kAccessDenied);
    }
    directory_lock_ = mutex;
    return Answer::success();
}

void Win32Files::unlock_directory() {
    if (directory_lock_ == nullptr) return;
    ::CloseHandle(directory_lock_);  // the last handle closed, the name is free again
    directory_lock_ = nullptr;
}

}  // namespace host::win32
