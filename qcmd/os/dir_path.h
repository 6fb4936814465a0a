// The directory part of a dir pattern as the platform takes it; a POSIX and a Windows part.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace qcmd {

// Its length: up to the pattern's last separator, on Windows also a drive's
// "C:".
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
