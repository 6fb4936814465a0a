// The rules for a file written in a sticky directory that others may write: links and regular files.
#include "platform/posix/sticky_directory.h"

#include "platform/posix/long_path.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace platform::posix {

namespace {

int open_once(const std::string& path, int flags, mode_t mode, Reach reach) {
    int descriptor;
    do descriptor =
            reach == Reach::kAnyLength ? open_path(path, flags, mode) : ::open(path.c_str(), flags, mode);
    while (descriptor == -1 && errno == EINTR);
    return descriptor;
}

int stat_directory_of(const std::string& path, struct stat& directory, Reach reach) {
    auto name = directory_part(path);
    return reach == Reach::kAnyLength ? stat_path(name, directory) : ::stat(name.c_str(), &directory);
}

bool for_writing(int flags) { return (flags & O_ACCMODE) != O_RDONLY; }

// The file just opened without following a link: refused when it is a
// regular file of another user in a shared directory; else cut as asked.
int checked(int descriptor, const std::string& path, int flags, Reach reach) {
    if (!for_writing(flags)) return descriptor;
    struct stat file {};
    auto fail = [descriptor](int error) {
        ::close(descriptor);
        errno = error;
        return -1;
    };
    if (::fstat(descriptor, &file) == -1) return fail(errno);
    if (!S_ISREG(file.st_mode)) return descriptor;  // O_TRUNC means nothing to the rest
    // A file of the user's own, which a new one always is, needs no look at
    // the directory.
    if (file.st_uid != ::geteuid()) {
        struct stat directory {};
        if (stat_directory_of(path, directory, reach) == -1) return fail(errno);
        if (!is_trusted(file.st_uid, directory, ::geteuid())) return fail(EACCES);
    }
    if ((flags & O_TRUNC) != 0 && file.st_size != 0) {
        int result;
        do result = ::ftruncate(descriptor, 0);
        while (result == -1 && errno == EINTR);
        if (result == -1) return fail(errno);
    }
    return descriptor;
}

}  // namespace

bool is_shared(const struct stat& directory) {
    return (directory.st_mode & S_ISVTX) != 0 && (directory.st_mode & S_IWOTH) != 0;
}

bool is_trusted(uid_t owner, const struct stat& directory, uid_t user) {
    return !is_shared(directory) || owner == user || owner == directory.st_uid;
}

std::string directory_part(const std::string& path) {
    auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

int open_guarded(const std::string& path, int flags, mode_t mode, Reach reach) {
    // Without following first, and without cutting: a plain file costs one
    // fstat, and no name is looked up twice. In a sticky directory no other
    // user can replace a link that the user or the directory's owner owns,
    // so the second open follows the very link that was looked at.
    int first_flags = (flags & ~O_TRUNC) | O_NOFOLLOW;
    for (int tries = 0; tries < 3; ++tries) {
        int descriptor = open_once(path, first_flags, mode, reach);
        if (descriptor != -1) return checked(descriptor, path, flags, reach);
        if (errno != ELOOP) return -1;
        struct stat link {}, directory {};
        if (::lstat(path.c_str(), &link) == -1) return -1;
        if (!S_ISLNK(link.st_mode)) continue;  // replaced meanwhile: look again
        if (stat_directory_of(path, directory, reach) == -1) return -1;
        if (!is_trusted(link.st_uid, directory, ::geteuid())) {
            errno = EACCES;
            return -1;
        }
        // A trusted link: it says where the user means to write.
        return open_once(path, flags, mode, reach);
    }
    errno = ELOOP;
    return -1;
}

int removal_refused(const std::string& path) {
    struct stat file {}, directory {};
    if (::lstat(path.c_str(), &file) == -1 || !S_ISREG(file.st_mode) || file.st_uid == ::geteuid()) return 0;
    if (::stat(directory_part(path).c_str(), &directory) == -1) return 0;
    return is_trusted(file.st_uid, directory, ::geteuid()) ? 0 : EACCES;
}

}  // namespace platform::posix
