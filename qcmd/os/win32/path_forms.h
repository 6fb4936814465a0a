// The path forms of Windows as cmd.exe's dir takes them. No Windows headers,
// so that these rules can be tried on any machine.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace qcmd::win32 {

// How long the directory part of a dir pattern is: up to and with its last
// '\' or '/', or the "C:" of a drive-relative pattern such as "C:*.txt".
std::size_t directory_part_length(std::string_view pattern);

// How long the root of a path written with '\' is: "C:\" (3), "C:" (2),
// "\\server\share", "\\.\device", "\\?\C:\", "\\?\UNC\server\share"; 0
// for a path with none.
std::size_t root_length(std::string_view path);

// The current directory of a drive ('C' or 'c') as "C:\dir"; "C:\" when the
// drive has none of its own.
using DriveDirectory = std::function<std::string(char drive)>;

// The full path of `path` as Windows writes it, with '\' and no separator at
// its end but in a drive's root ("C:\"). Drive-absolute (C:\dir, c:/dir) as
// typed; drive-relative (C:dir) from that drive's current directory, or the
// current directory on its own drive; rooted (\dir) on the current
// directory's drive or share; relative from the current directory. "." and
// ".." parts are resolved, never above the root (\\server\share for UNC),
// runs of separators merged, and a part loses one period at its end (all
// periods and blanks at the end of the last part), as Windows does. A
// \\?\ path is taken as it stands.
std::string full_path(std::string_view path, std::string_view current_directory,
                      const DriveDirectory& drive_directory);

}  // namespace qcmd::win32
