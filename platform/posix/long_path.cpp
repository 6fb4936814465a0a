// open(2) and stat(2) along a path of any length, a piece at a time with openat(2).
#include "platform/posix/long_path.h"

#include <fcntl.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <climits>
#include <string_view>

namespace platform::posix {

namespace {

#ifdef O_PATH
constexpr int kDirectoryFlags = O_PATH | O_DIRECTORY | O_CLOEXEC;  // needs search permission only
#else
constexpr int kDirectoryFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
#endif

// Each piece handed to openat stays well below the limit.
constexpr std::size_t kPieceLimit = PATH_MAX / 2;

// Opens the directory that holds the last part of a long path, a piece of
// the path at a time; `leaf` is set to that last part. Returns the
// directory's descriptor, or -1 with errno set.
int open_parent(const std::string& path, std::string& leaf) {
    auto last = path.find_last_of('/');
    if (last == std::string::npos) {
        errno = ENAMETOOLONG;  // one name longer than any the host allows
        return -1;
    }
    leaf = path.substr(last + 1);
    if (leaf.empty()) leaf = ".";
    std::string_view rest(path.data(), last);
    int directory = ::open(path.front() == '/' ? "/" : ".", kDirectoryFlags);
    if (directory < 0) return -1;
    while (!rest.empty()) {
        while (!rest.empty() && rest.front() == '/') rest.remove_prefix(1);
        if (rest.empty()) break;
        // As many whole parts as fit in one piece; a part longer than a piece
        // alone goes as it is and fails as the host says.
        auto end = rest.size() <= kPieceLimit ? rest.size() : rest.rfind('/', kPieceLimit);
        if (end == std::string_view::npos || end == 0) end = std::min(rest.find('/'), rest.size());
        std::string piece(rest.substr(0, end));
        rest.remove_prefix(end);
        int next = ::openat(directory, piece.c_str(), kDirectoryFlags);
        int error = errno;
        ::close(directory);
        if (next < 0) {
            errno = error;
            return -1;
        }
        directory = next;
    }
    return directory;
}

bool is_long(const std::string& path) { return path.size() >= PATH_MAX; }

}  // namespace

int open_path(const std::string& path, int flags, mode_t mode) {
    if (!is_long(path)) return ::open(path.c_str(), flags, mode);
    std::string leaf;
    int directory = open_parent(path, leaf);
    if (directory < 0) return -1;
    int fd = ::openat(directory, leaf.c_str(), flags, mode);
    int error = errno;
    ::close(directory);
    errno = error;
    return fd;
}

int stat_path(const std::string& path, struct stat& status) {
    if (!is_long(path)) return ::stat(path.c_str(), &status);
    std::string leaf;
    int directory = open_parent(path, leaf);
    if (directory < 0) return -1;
    int result = ::fstatat(directory, leaf.c_str(), &status, 0);
    int error = errno;
    ::close(directory);
    errno = error;
    return result;
}

}  // namespace platform::posix
