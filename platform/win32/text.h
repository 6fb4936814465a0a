// Byte strings in UTF-8, the one code page of the whole job on Windows,
// against the UTF-16 of the Windows calls.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace platform::win32 {

// UTF-8, whatever the system's ANSI code page: the programs use the wide
// calls and convert themselves, so that no name is lost to a code page.
std::wstring widen(std::string_view bytes);
std::string narrow(std::wstring_view wide);
// A name exactly as UTF-8 holds it; nothing when it has a half of a
// surrogate pair, which UTF-8 cannot hold.
std::optional<std::string> narrow_exactly(std::wstring_view wide);

// A file name for CreateFileW: separators as Windows writes them, and a long
// full name in the \\?\ form, which has no MAX_PATH limit.
std::wstring file_name(std::string_view full_name);

}  // namespace platform::win32
