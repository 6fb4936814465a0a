// qcmd's file system on Windows: CreateFileW behind C run-time descriptors, FindFirstFileW.
#include "qcmd/os/fs.h"

#include "platform/win32/text.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>
#include <cerrno>
#include <climits>

namespace qcmd::fs {

namespace {

using platform::win32::file_name;
using platform::win32::narrow;

int errno_of(DWORD error) {
    switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_BAD_NETPATH:
    case ERROR_FILENAME_EXCED_RANGE:
        return ENOENT;
    case ERROR_DIRECTORY:
        return ENOTDIR;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_WRITE_PROTECT:
        return EACCES;
    case ERROR_TOO_MANY_OPEN_FILES:
        return EMFILE;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
        return ENOMEM;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
        return ENOSPC;
    default:
        return EIO;
    }
}

Error fail(DWORD error) { return Error{errno_of(error)}; }

// Windows' sharing as cmd.exe opens files: others may read and write, so that
// a search may read the file its own redirection appends to.
constexpr DWORD kShared = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

Result<int> descriptor_of(HANDLE handle, int flags) {
    int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(handle), flags | _O_BINARY);
    if (fd < 0) {
        ::CloseHandle(handle);
        return Error{EMFILE};
    }
    return fd;
}

std::int64_t unix_seconds(FILETIME const& time) {
    // 100 ns steps since 1601 against seconds since 1970.
    ULARGE_INTEGER ticks;
    ticks.LowPart = time.dwLowDateTime;
    ticks.HighPart = time.dwHighDateTime;
    return static_cast<std::int64_t>((ticks.QuadPart - 116444736000000000ULL) / 10000000ULL);
}

Status status_from(DWORD attributes, std::uint64_t size, FILETIME const& modified) {
    Status status;
    status.kind = attributes & FILE_ATTRIBUTE_DIRECTORY ? FileKind::directory
                  : attributes & FILE_ATTRIBUTE_DEVICE  ? FileKind::device
                                                        : FileKind::regular;
    status.size = status.kind == FileKind::directory ? 0 : size;
    status.modified = unix_seconds(modified);
    return status;
}

Result<Status> status_of_handle(HANDLE handle) {
    auto type = ::GetFileType(handle);
    if (type != FILE_TYPE_DISK) {
        Status status;
        status.kind = type == FILE_TYPE_CHAR   ? FileKind::device
                      : type == FILE_TYPE_PIPE ? FileKind::fifo
                                               : FileKind::other;
        return status;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(handle, &info)) return fail(::GetLastError());
    Status status =
        status_from(info.dwFileAttributes, (std::uint64_t(info.nFileSizeHigh) << 32) | info.nFileSizeLow,
                    info.ftLastWriteTime);
    status.device = info.dwVolumeSerialNumber;
    status.file = (std::uint64_t(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    return status;
}

std::string joined(const std::string& directory, const std::string& name) {
    if (!directory.empty() && (directory.back() == '/' || directory.back() == '\\')) return directory + name;
    // "C:" is the drive's current directory; "C:/" would be its root.
    if (directory.size() == 2 && directory[1] == ':') return directory + name;
    return directory + "/" + name;
}

class Win32Directory final : public Directory {
public:
    explicit Win32Directory(std::string path) : path_(std::move(path)) {}

    Result<void> read(std::vector<DirectoryEntry>& entries) override {
        std::wstring pattern = file_name(joined(path_, "*"));
        WIN32_FIND_DATAW found{};
        HANDLE search =
            ::FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &found, FindExSearchNameMatch, nullptr, 0);
        if (search == INVALID_HANDLE_VALUE) {
            DWORD error = ::GetLastError();
            if (error == ERROR_FILE_NOT_FOUND || error == ERROR_NO_MORE_FILES) return {};
            return fail(error);
        }
        Result<void> result;
        do {
            std::wstring_view name(found.cFileName);
            if (name == L"." || name == L"..") continue;
            // A junction or a symbolic link to a directory is no directory
            // to descend into.
            bool is_directory = (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) &&
                                !(found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT);
            entries.push_back(entry_of(name, is_directory));
        } while (::FindNextFileW(search, &found));
        DWORD error = ::GetLastError();
        if (error != ERROR_NO_MORE_FILES) result = fail(error);
        ::FindClose(search);
        return result;
    }

    // A name in UTF-8, or a look-alike marked lost: half a surrogate pair
    // has no UTF-8 form, and wine stands U+FFFD in for a host name that is
    // no UTF-8, which then may open nothing.
    DirectoryEntry entry_of(std::wstring_view name, bool is_directory) const {
        auto exact = platform::win32::narrow_exactly(name);
        DirectoryEntry entry{exact ? *exact : narrow(name), is_directory, !exact};
        if (!entry.name_lost && name.find(L'\xFFFD') != std::wstring_view::npos)
            entry.name_lost =
                ::GetFileAttributesW(file_name(joined(path_, entry.name)).c_str()) == INVALID_FILE_ATTRIBUTES;
        return entry;
    }

    Result<std::unique_ptr<Directory>> open_below(const std::string& name) override {
        std::string path = joined(path_, name);
        DWORD attributes = ::GetFileAttributesW(file_name(path).c_str());
        if (attributes == INVALID_FILE_ATTRIBUTES) return fail(::GetLastError());
        if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) return Error{ELOOP};
        if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) return Error{ENOTDIR};
        return std::make_unique<Win32Directory>(std::move(path));
    }

    Result<Status> status(const std::string& name) override {
        std::string path = joined(path_, name);
        auto followed = fs::status(path);
        if (followed) return followed;
        // A link whose target is gone: the link itself.
        WIN32_FILE_ATTRIBUTE_DATA data{};
        if (!::GetFileAttributesExW(file_name(path).c_str(), GetFileExInfoStandard, &data)) return followed;
        return status_from(data.dwFileAttributes,
                           (std::uint64_t(data.nFileSizeHigh) << 32) | data.nFileSizeLow,
                           data.ftLastWriteTime);
    }

private:
    std::string path_;
};

}  // namespace

Result<int> open_read(const std::string& path) {
    // Backup semantics let a directory open too, so that the caller learns
    // that it is one, as on POSIX.
    HANDLE handle = ::CreateFileW(file_name(path).c_str(), GENERIC_READ, kShared, nullptr, OPEN_EXISTING,
                                  FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return fail(::GetLastError());
    return descriptor_of(handle, _O_RDONLY);
}

// Opening waits for nothing here: a busy pipe fails at once, and Windows
// has no controlling terminal.
Result<int> open_read_no_wait(const std::string& path, bool) { return open_read(path); }

// Windows has no open that refuses all but a regular file by itself.
Result<int> open_regular_no_wait(const std::string&) { return Error{ENOSYS}; }

void allow_one_step_open(bool) {}

Result<int> open_write(const std::string& path, bool append) {
    HANDLE handle = ::CreateFileW(file_name(path).c_str(), GENERIC_WRITE, kShared, nullptr,
                                  append ? OPEN_ALWAYS : CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return fail(::GetLastError());
    return descriptor_of(handle, _O_WRONLY | (append ? _O_APPEND : 0));
}

Result<int> open_null(bool for_reading) {
    HANDLE handle = ::CreateFileW(L"NUL", for_reading ? GENERIC_READ : GENERIC_WRITE, kShared, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return fail(::GetLastError());
    return descriptor_of(handle, for_reading ? _O_RDONLY : _O_WRONLY);
}

Result<int> duplicate(int fd) {
    auto handle = reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
    HANDLE copy = nullptr;
    if (handle == INVALID_HANDLE_VALUE ||
        !::DuplicateHandle(::GetCurrentProcess(), handle, ::GetCurrentProcess(), &copy, 0, FALSE,
                           DUPLICATE_SAME_ACCESS))
        return Error{EBADF};
    return descriptor_of(copy, _O_WRONLY);
}

// A descriptor that the C library took over from its caller, as DOS passes
// its handles on.
bool is_open(int fd) { return ::_get_osfhandle(fd) != -1; }

Result<std::size_t> read(int fd, void* buffer, std::size_t size) {
    int got = ::_read(fd, buffer, static_cast<unsigned>(size > INT_MAX ? INT_MAX : size));
    if (got < 0) return Error{errno};
    return static_cast<std::size_t>(got);
}

Result<std::size_t> write(int fd, const void* data, std::size_t size) {
    int put = ::_write(fd, data, static_cast<unsigned>(size > INT_MAX ? INT_MAX : size));
    if (put < 0) return Error{errno};
    return static_cast<std::size_t>(put);
}

void close(int fd) { ::_close(fd); }

// Handles belong to the process: each is closed at once.
void LaterCloses::close(int fd) { ::_close(fd); }
void LaterCloses::flush() {}
void LaterCloses::set_most(std::size_t) {}

bool is_terminal(int fd) {
    DWORD mode = 0;
    return ::GetConsoleMode(reinterpret_cast<HANDLE>(::_get_osfhandle(fd)), &mode);
}

Result<Status> status(const std::string& path) {
    HANDLE handle = ::CreateFileW(file_name(path).c_str(), FILE_READ_ATTRIBUTES, kShared, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return fail(::GetLastError());
    auto known = status_of_handle(handle);
    ::CloseHandle(handle);
    return known;
}

Result<Status> status_of(int fd) {
    auto handle = reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
    if (handle == INVALID_HANDLE_VALUE) return Error{EBADF};
    return status_of_handle(handle);
}

std::string current_directory() {
    DWORD length = ::GetCurrentDirectoryW(0, nullptr);
    std::wstring buffer(length, L'\0');
    length = ::GetCurrentDirectoryW(length, buffer.data());
    if (length == 0) return ".";
    buffer.resize(length);
    // qcmd builds its paths with '/'; they are shown with '\'.
    std::string path = narrow(buffer);
    for (auto& c : path) {
        if (c == '\\') c = '/';
    }
    return path;
}

const char kSeparator = '\\';

std::string shown_path(std::string_view path) {
    std::string shown(path);
    for (auto& c : shown) {
        if (c == '/') c = '\\';
    }
    return shown;
}

Result<std::unique_ptr<Directory>> Directory::open(const std::string& path) {
    DWORD attributes = ::GetFileAttributesW(file_name(path).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return fail(::GetLastError());
    if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) return Error{ENOTDIR};
    return std::make_unique<Win32Directory>(path);
}

// Windows looks a name up whole: the base holds nothing.
void NameBase::clear() {
    fd_ = -1;
    directory_.clear();
}

Result<Status> NameBase::status(const std::string& path) { return fs::status(path); }

Result<int> NameBase::open_read_no_wait(const std::string& path, bool then_wait) {
    return fs::open_read_no_wait(path, then_wait);
}

Result<int> NameBase::open_regular_no_wait(const std::string& path) { return fs::open_regular_no_wait(path); }

// Nothing opens ahead: each name is opened when asked for.
class OpenRing {};
void OpenRingDeleter::operator()(OpenRing* ring) const { delete ring; }
void NameBase::open_ahead(const std::vector<std::string_view>&) {}

}  // namespace qcmd::fs
