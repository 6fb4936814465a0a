// The tail behind the program name in a raw Windows command line.
#include "platform/win32/command_tail.h"

namespace platform::win32 {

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

}  // namespace platform::win32
