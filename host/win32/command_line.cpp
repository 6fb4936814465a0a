// The interpreter's command line.
#include "host/win32/command_line.h"

namespace host::win32 {

std::wstring interpreter_command_line(std::wstring_view path, std::wstring_view line) {
    std::wstring out = L"\"";
    out.append(path);
    out += L'"';
    if (!line.empty()) {
        out += L" /C ";
        // The line goes in as it stands, unquoted: X.COM and DIR B: give "X.COM" /C DIR B:
        out.append(line);
    }
    return out;
}

}  // namespace host::win32
