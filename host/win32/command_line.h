// The line that starts the interpreter on Windows. No Windows headers, so
// that the rule can be tried on any machine.
#pragma once

#include <string>
#include <string_view>

namespace host::win32 {

// The command line of the interpreter at path: the path quoted, then "/C" and
// the line, or the quoted path alone for an empty line.
std::wstring interpreter_command_line(std::wstring_view path, std::wstring_view line);

}  // namespace host::win32
