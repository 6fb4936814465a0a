// The Windows command line as DOS would have seen it: the tail behind the
// program name, and the line that starts the interpreter. No Windows headers,
// so that these rules can be tried on any machine.
#pragma once

#include <string>
#include <string_view>

namespace host::win32 {

// What follows the program name in a raw command line, as Windows' own start-up
// code finds the name: quotes switch blanks off, and the name ends at the first
// blank or tab outside them. The tail keeps its blanks and quotes as typed.
std::wstring_view tail_after_program_name(std::wstring_view command_line);

// The command line of the interpreter at path: the path quoted, then "/C" and
// the line, or the quoted path alone for an empty line.
std::wstring interpreter_command_line(std::wstring_view path, std::wstring_view line);

}  // namespace host::win32
