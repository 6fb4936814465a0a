// The directory part of a dir pattern on POSIX: after the last '/' or '\'.
#include "qcmd/os/dir_path.h"

#include "qcmd/os/fs.h"

namespace qcmd {

namespace {

// "a/./b//c/" -> "a/b/c": drops the parts that change nothing. ".." stays,
// since it cannot be taken away without knowing the links on the way.
std::string clean_path(std::string_view path) {
    std::string cleaned;
    if (!path.empty() && path.front() == '/') cleaned = "/";
    std::size_t i = 0;
    while (i < path.size()) {
        auto slash = path.find('/', i);
        if (slash == std::string_view::npos) slash = path.size();
        auto part = path.substr(i, slash - i);
        if (!part.empty() && part != ".") {
            if (!cleaned.empty() && cleaned.back() != '/') cleaned += '/';
            cleaned += part;
        }
        i = slash + 1;
    }
    if (cleaned.empty()) cleaned = ".";
    return cleaned;
}

}  // namespace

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
