// The dir command, and the path helpers it shares.
#pragma once

#include "qcmd/commands/command.h"

namespace qcmd {

// dir [PATTERN] [/B] [/S]
int run_dir(const Arguments& arguments, Streams& streams);

// "a/./b//c/" -> "a/b/c": drops the parts that change nothing. ".." stays,
// since it cannot be taken away without knowing the links on the way.
std::string clean_path(std::string_view path);

// The directory part of a dir pattern as the platform takes it, one part a
// platform (qcmd/posix/dir_path.cpp, qcmd/win32/dir_path.cpp). Its length:
// up to the pattern's last separator, on Windows also a drive's "C:".
std::size_t pattern_directory_length(std::string_view pattern);

// A directory part with '/' for '\' (empty for the current directory): the
// path it is opened by, and its full path as a listing writes it, in qcmd's
// form with '/'.
struct PatternDirectory {
    std::string opened;
    std::string full;
};
PatternDirectory resolve_pattern_directory(const std::string& directory);

}  // namespace qcmd
