// The directory part of a dir pattern on POSIX: after the last '/' or '\'.
#include "qcmd/commands/dir.h"

namespace qcmd {

std::size_t pattern_directory_length(std::string_view pattern) {
    auto separator = pattern.find_last_of("/\\");
    return separator == std::string_view::npos ? 0 : separator + 1;
}

PatternDirectory resolve_pattern_directory(const std::string& directory) {
    bool absolute = !directory.empty() && directory.front() == '/';
    return {directory.empty() ? std::string(".") : directory,
            clean_path(absolute ? directory : fs::current_directory() + "/" + directory)};
}

}  // namespace qcmd
