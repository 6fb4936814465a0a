// The command tail of a Windows process: what follows its program name in
// the raw command line. No Windows headers, so that the rule can be tried on
// any machine.
#pragma once

#include <string_view>

namespace platform::win32 {

// What follows the program name in a raw command line, as Windows' own start-up
// code finds the name: quotes switch blanks off, and the name ends at the first
// blank or tab outside them. The tail keeps its blanks and quotes as typed.
std::wstring_view tail_after_program_name(std::wstring_view command_line);

}  // namespace platform::win32
