// Byte strings in the user's ANSI code page (UTF-8 under a UTF-8 code page)
// against the UTF-16 of the Windows calls.
#pragma once

#include <string>
#include <string_view>

namespace host::win32 {

std::wstring widen(std::string_view bytes);
std::string narrow(std::wstring_view wide);

// A file name for CreateFileW: separators as Windows writes them, and a long
// full name in the \\?\ form, which has no MAX_PATH limit.
std::wstring file_name(std::string_view full_name);

}  // namespace host::win32
