// qcmd's file system on POSIX: descriptors, directory streams, stat.
#include "qcmd/os/fs.h"

#include "platform/posix/long_path.h"
#include "platform/posix/sticky_directory.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>

namespace qcmd::fs {

using platform::posix::open_path;
using platform::posix::stat_path;

namespace {

FileKind kind_of(mode_t mode) {
    if (S_ISREG(mode)) return FileKind::regular;
    if (S_ISDIR(mode)) return FileKind::directory;
    if (S_ISFIFO(mode)) return FileKind::fifo;
    if (S_ISSOCK(mode)) return FileKind::socket;
    if (S_ISCHR(mode)) return FileKind::device;
    return FileKind::other;
}

void fill(const struct stat& from, Status& status) {
    status.kind = kind_of(from.st_mode);
    status.size = static_cast<std::uint64_t>(from.st_size);
    status.modified = static_cast<std::int64_t>(from.st_mtime);
    status.device = static_cast<std::uint64_t>(from.st_dev);
    status.file = static_cast<std::uint64_t>(from.st_ino);
}

class PosixDirectory final : public Directory {
public:
    explicit PosixDirectory(DIR* directory) : directory_(directory) {}
    ~PosixDirectory() override { ::closedir(directory_); }

    int read(std::vector<DirectoryEntry>& entries) override {
        int fd = ::dirfd(directory_);
        for (;;) {
            errno = 0;
            auto* entry = ::readdir(directory_);
            if (!entry) return errno;
            std::string_view name(entry->d_name);
            if (name == "." || name == "..") continue;
            bool is_directory = false;
#ifdef DT_DIR
            if (entry->d_type == DT_DIR) {
                is_directory = true;
            } else if (entry->d_type == DT_UNKNOWN) {
#else
            {
#endif
                struct stat status;
                if (::fstatat(fd, entry->d_name, &status, AT_SYMLINK_NOFOLLOW) == 0)
                    is_directory = S_ISDIR(status.st_mode);
            }
            entries.push_back({std::string(name), is_directory});
        }
    }

    std::unique_ptr<Directory> open_below(const std::string& name) override {
        // O_NOFOLLOW: a link that took the place of the directory since it
        // was read is not followed either.
        int fd = ::openat(::dirfd(directory_), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        DIR* child = fd < 0 ? nullptr : ::fdopendir(fd);
        if (!child) {
            int error = errno;
            if (fd >= 0) ::close(fd);
            errno = error;
            return nullptr;
        }
        return std::make_unique<PosixDirectory>(child);
    }

    bool status(const std::string& name, Status& status) override {
        struct stat found {};
        int fd = ::dirfd(directory_);
        if (::fstatat(fd, name.c_str(), &found, 0) != 0 &&
            ::fstatat(fd, name.c_str(), &found, AT_SYMLINK_NOFOLLOW) != 0)
            return false;
        fill(found, status);
        return true;
    }

private:
    DIR* directory_;
};

}  // namespace

int open_read(const std::string& path) { return ::open(path.c_str(), O_RDONLY | O_CLOEXEC); }

int open_read_no_wait(const std::string& path, bool then_wait) {
    int fd = open_path(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    // F_SETFL takes the status flags only: one call, which a search batch
    // makes for every redirection.
    if (fd >= 0 && then_wait) ::fcntl(fd, F_SETFL, 0);
    return fd;
}

int open_write(const std::string& path, bool append) {
    int flags = O_WRONLY | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | (append ? O_APPEND : O_TRUNC);
    int fd = platform::posix::open_guarded(path, flags, 0666, platform::posix::Reach::kAnyLength);
    if (fd >= 0) ::fcntl(fd, F_SETFL, append ? O_APPEND : 0);
    return fd;
}

int open_null(bool for_reading) {
    return ::open("/dev/null", (for_reading ? O_RDONLY : O_WRONLY) | O_CLOEXEC);
}

int duplicate(int fd) { return ::fcntl(fd, F_DUPFD_CLOEXEC, 0); }

bool is_open(int fd) { return ::fcntl(fd, F_GETFD) != -1; }

long long read(int fd, void* buffer, std::size_t size) {
    for (;;) {
        auto got = ::read(fd, buffer, size);
        if (got >= 0 || errno != EINTR) return got;
    }
}

long long write(int fd, const void* data, std::size_t size) {
    for (;;) {
        auto put = ::write(fd, data, size);
        if (put >= 0 || errno != EINTR) return put;
    }
}

int close(int fd) { return ::close(fd); }

bool is_terminal(int fd) { return ::isatty(fd) == 1; }

bool status(const std::string& path, Status& status) {
    struct stat found {};
    if (stat_path(path, found) != 0) return false;
    fill(found, status);
    return true;
}

bool status_of(int fd, Status& status) {
    struct stat found {};
    if (::fstat(fd, &found) != 0) return false;
    fill(found, status);
    return true;
}

std::string current_directory() {
    std::string buffer(256, '\0');
    for (;;) {
        if (::getcwd(buffer.data(), buffer.size())) {
            buffer.resize(std::char_traits<char>::length(buffer.data()));
            return buffer;
        }
        if (errno != ERANGE) return ".";
        buffer.resize(buffer.size() * 2);
    }
}

const char separator = '/';

std::string shown_path(std::string_view path) { return std::string(path); }

std::unique_ptr<Directory> Directory::open(const std::string& path) {
    DIR* directory = ::opendir(path.c_str());
    if (!directory) return nullptr;
    return std::make_unique<PosixDirectory>(directory);
}

}  // namespace qcmd::fs
