// The directory part of a dir pattern on Windows: every path form cmd.exe's dir takes.
#include "qcmd/os/dir_path.h"

#include "platform/win32/text.h"
#include "qcmd/os/fs.h"
#include "qcmd/os/win32/path_forms.h"

#include <windows.h>

namespace qcmd {

namespace {

// The drive's current directory as Windows keeps it for the process (the
// "=C:" variable that cmd.exe sets, else the drive's root).
std::string drive_directory(char drive) {
    wchar_t name[3] = {static_cast<wchar_t>(drive), L':', L'\0'};
    DWORD length = ::GetFullPathNameW(name, 0, nullptr, nullptr);
    if (length == 0) return std::string();
    std::wstring full(length, L'\0');
    length = ::GetFullPathNameW(name, length, full.data(), nullptr);
    full.resize(length);
    return platform::win32::narrow(full);
}

}  // namespace

std::size_t pattern_directory_length(std::string_view pattern) {
    return win32::directory_part_length(pattern);
}

PatternDirectory resolve_pattern_directory(const std::string& directory) {
    std::string full = win32::full_path(directory, fs::current_directory(), drive_directory);
    // qcmd's own form; the listing writes '\' again.
    for (auto& c : full) {
        if (c == '\\') c = '/';
    }
    // Opened by its full path: "C:" alone would be the drive's root to the
    // directory calls, and cmd.exe resolves ".." by name, not by links.
    return {full, full};
}

}  // namespace qcmd
