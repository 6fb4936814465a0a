// The tail behind the program name, and the interpreter's command line.
#include "host/win32/command_line.h"

namespace host::win32 {

std::wstring_view tail_after_program_name(std::wstring_view command_line) {
    bool quoted = false;
    std::size_t i = 0;
    for (; i < command_line.size(); ++i) {
        wchar_t c = command_line[i];
        if (c == L'"') {
            quoted = !quoted;
            continue;
        }
        if (!quoted && (c == L' ' || c == L'\t')) break;
    }
    return command_line.substr(i);
}

std::wstring interpreter_command_line(std::wstring_view path, std::wstring_view line) {
    std::wstring out = L"\"";
    out.append(path);
    out += L'"';
    if (!line.empty()) {
        out += L" /C ";
        out.append(line);
    }
    return out;
}

}  // namespace host::win32
