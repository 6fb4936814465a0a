// qcmd's file system on POSIX: descriptors, directory streams, stat.
#include "qcmd/os/fs.h"

#include "platform/posix/long_path.h"
#include "platform/posix/sticky_directory.h"
#include "qcmd/os/posix/open_ring.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#if defined(__linux__)
#include <sys/syscall.h>
#endif
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <memory>
#include <new>

namespace qcmd::fs {

using platform::posix::open_path;
using platform::posix::stat_path;

namespace {

Error last_error() { return Error{errno}; }

FileKind kind_of(mode_t mode) {
    if (S_ISREG(mode)) return FileKind::regular;
    if (S_ISDIR(mode)) return FileKind::directory;
    if (S_ISFIFO(mode)) return FileKind::fifo;
    if (S_ISSOCK(mode)) return FileKind::socket;
    if (S_ISCHR(mode)) return FileKind::device;
    return FileKind::other;
}

Status status_from(const struct stat& from) {
    Status status;
    status.kind = kind_of(from.st_mode);
    status.size = static_cast<std::uint64_t>(from.st_size);
    status.modified = static_cast<std::int64_t>(from.st_mtime);
    status.device = static_cast<std::uint64_t>(from.st_dev);
    status.file = static_cast<std::uint64_t>(from.st_ino);
    return status;
}

// Read with getdents64 straight into one buffer a thread, where the system
// has it: a directory stream costs an fstat and two fcntls a directory more
// (the check that the descriptor reads, and close-on-exec set again), which
// on a tree of small directories is a third of the walk's system calls.
class PosixDirectory final : public Directory {
public:
    explicit PosixDirectory(int fd) : fd_(fd) {}
    ~PosixDirectory() override { ::close(fd_); }

    Result<void> read(std::vector<DirectoryEntry>& entries) override;

    Result<std::unique_ptr<Directory>> open_below(const std::string& name) override {
        // O_NOFOLLOW: a link that took the place of the directory since it
        // was read is not followed either.
        int fd = ::openat(fd_, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) return last_error();
        try {
            return std::make_unique<PosixDirectory>(fd);
        } catch (...) {
            ::close(fd);
            throw;
        }
    }

    Result<Status> status(const std::string& name) override {
        struct stat found {};
        if (::fstatat(fd_, name.c_str(), &found, 0) != 0 &&
            ::fstatat(fd_, name.c_str(), &found, AT_SYMLINK_NOFOLLOW) != 0)
            return last_error();
        return status_from(found);
    }

private:
    // One entry as the system names it; false for "." and "..".
    bool add(std::vector<DirectoryEntry>& entries, const char* name, unsigned char type) const {
        if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) return false;
        bool is_directory = false;
#ifdef DT_DIR
        if (type == DT_DIR) {
            is_directory = true;
        } else if (type == DT_UNKNOWN) {
#else
        (void)type;
        {
#endif
            // Some file systems do not say what an entry is.
            struct stat status;
            if (::fstatat(fd_, name, &status, AT_SYMLINK_NOFOLLOW) == 0) is_directory = S_ISDIR(status.st_mode);
        }
        entries.push_back({std::string(name), is_directory});
        return true;
    }

    // Once read: a read again starts from the beginning, not from the
    // offset where the last one stopped.
    bool read_before_{false};
    int fd_;
};

#if defined(__linux__)

// glibc has had the call since 2.30; any other C library on Linux reaches it
// by its number.
ssize_t read_entries(int fd, char* buffer, std::size_t size) {
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 30))
    return ::getdents64(fd, buffer, size);
#else
    return ::syscall(SYS_getdents64, fd, buffer, size);
#endif
}

// What the system writes for each entry: the kernel's linux_dirent64.
struct RawEntry {
    std::uint64_t inode;
    std::int64_t offset;
    unsigned short length;
    unsigned char type;
    char name[1];
};

Result<void> PosixDirectory::read(std::vector<DirectoryEntry>& entries) {
    // As large as glibc's directory streams take: a directory of a few
    // hundred names comes in one call, and the call that says the end.
    constexpr std::size_t kBufferBytes = 32 * 1024;
    thread_local std::unique_ptr<std::uint64_t[]> buffer;
    if (!buffer) buffer.reset(new std::uint64_t[kBufferBytes / sizeof(std::uint64_t)]);
    char* bytes = reinterpret_cast<char*>(buffer.get());
    if (read_before_ && ::lseek(fd_, 0, SEEK_SET) != 0) return last_error();
    read_before_ = true;
    for (;;) {
        auto got = read_entries(fd_, bytes, kBufferBytes);
        if (got == 0) return {};
        if (got < 0) {
            if (errno == EINTR) continue;
            return last_error();
        }
        for (ssize_t at = 0; at < got;) {
            const auto* entry = reinterpret_cast<const RawEntry*>(bytes + at);
            add(entries, entry->name, entry->type);
            at += entry->length;
        }
    }
}

#else

Result<void> PosixDirectory::read(std::vector<DirectoryEntry>& entries) {
    // The stream takes a descriptor of its own: this one stays for the
    // directory's other uses.
    int copy = ::fcntl(fd_, F_DUPFD_CLOEXEC, 0);
    DIR* directory = copy < 0 ? nullptr : ::fdopendir(copy);
    if (!directory) {
        int error = errno;
        if (copy >= 0) ::close(copy);
        return Error{error};
    }
    // The copy shares the offset where the last read stopped.
    if (read_before_) ::rewinddir(directory);
    read_before_ = true;
    for (;;) {
        errno = 0;
        auto* entry = ::readdir(directory);
        if (!entry) break;
#ifdef DT_DIR
        add(entries, entry->d_name, entry->d_type);
#else
        add(entries, entry->d_name, 0);
#endif
    }
    int error = errno;
    ::closedir(directory);
    if (error != 0) return Error{error};
    return {};
}

#endif

}  // namespace

Result<int> open_read(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return last_error();
    return fd;
}

Result<int> open_read_no_wait(const std::string& path, bool then_wait) {
    int fd = open_path(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return last_error();
    // F_SETFL takes the status flags only: one call, which a search batch
    // makes for every redirection.
    if (then_wait) ::fcntl(fd, F_SETFL, 0);
    return fd;
}

namespace {

std::atomic<bool> one_step_open{true};

// openat2 with the flag that opens a regular file only and refuses every
// other kind with EFTYPE before its driver or FIFO is opened; the flag sits
// above the 32 bits that open(2) takes. Declared here, since the system's
// headers may predate it.
constexpr std::uint64_t kRegularOnly = std::uint64_t{1} << 32;
constexpr std::uint64_t kRegularOpen =
    static_cast<std::uint64_t>(O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC) | kRegularOnly;

Result<int> open_regular_at(int base, const char* name) {
#if defined(__linux__) && defined(SYS_openat2)
    if (!one_step_open.load(std::memory_order_relaxed)) return Error{ENOSYS};
    struct {
        std::uint64_t flags, mode, resolve;
    } how{kRegularOpen, 0, 0};
    long fd = ::syscall(SYS_openat2, base, name, &how, sizeof how);
    if (fd >= 0) return static_cast<int>(fd);
    int error = errno;
    // An older system knows no such flag (EINVAL) or call (ENOSYS), or a
    // filter forbids the call: the careful way from now on.
    if (error == EINVAL || error == ENOSYS || error == EPERM)
        one_step_open.store(false, std::memory_order_relaxed);
    return Error{error};
#else
    (void)base;
    (void)name;
    return Error{ENOSYS};
#endif
}

}  // namespace

Result<int> open_regular_no_wait(const std::string& path) {
    // A path beyond PATH_MAX is opened piece by piece, the careful way.
    if (path.size() >= PATH_MAX) return Error{ENAMETOOLONG};
    return open_regular_at(AT_FDCWD, path.c_str());
}

void allow_one_step_open(bool allowed) { one_step_open.store(allowed, std::memory_order_relaxed); }

Result<int> open_write(const std::string& path, bool append) {
    int flags = O_WRONLY | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | (append ? O_APPEND : O_TRUNC);
    int fd = platform::posix::open_guarded(path, flags, 0666, platform::posix::Reach::kAnyLength);
    if (fd < 0) return last_error();
    ::fcntl(fd, F_SETFL, append ? O_APPEND : 0);
    return fd;
}

Result<int> open_null(bool for_reading) {
    int fd = ::open("/dev/null", (for_reading ? O_RDONLY : O_WRONLY) | O_CLOEXEC);
    if (fd < 0) return last_error();
    return fd;
}

Result<int> duplicate(int fd) {
    int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (copy < 0) return last_error();
    return copy;
}

bool is_open(int fd) { return ::fcntl(fd, F_GETFD) != -1; }

Result<std::size_t> read(int fd, void* buffer, std::size_t size) {
    for (;;) {
        auto got = ::read(fd, buffer, size);
        if (got >= 0) return static_cast<std::size_t>(got);
        if (errno != EINTR) return last_error();
    }
}

Result<std::size_t> write(int fd, const void* data, std::size_t size) {
    for (;;) {
        auto put = ::write(fd, data, size);
        if (put >= 0) return static_cast<std::size_t>(put);
        if (errno != EINTR) return last_error();
    }
}

void close(int fd) { ::close(fd); }

// ThreadSanitizer follows a descriptor through the calls that it wraps:
// closed by close_range, which it does not see, a number that another thread
// opens and closes next looks to it like one file used by two threads
// without a lock. Built with it, each is closed by close.
#if defined(__SANITIZE_THREAD__)
#define QCMD_CLOSE_ONE_BY_ONE 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define QCMD_CLOSE_ONE_BY_ONE 1
#endif
#endif

void LaterCloses::set_most(std::size_t most) {
    flush();
    try {
        held_.reserve(most);
        most_ = most;
    } catch (std::bad_alloc const&) {
        most_ = 0;
    }
}

void LaterCloses::close(int fd) {
    if (most_ == 0) {
        ::close(fd);
        return;
    }
    held_.push_back(fd);  // within the room reserved
    if (held_.size() >= most_) flush();
}

void LaterCloses::flush() {
    std::sort(held_.begin(), held_.end());
    for (std::size_t i = 0; i < held_.size();) {
        std::size_t end = i + 1;
        while (end < held_.size() && held_[end] == held_[end - 1] + 1) ++end;
        bool closed = false;
#if defined(__linux__) && defined(SYS_close_range) && !defined(QCMD_CLOSE_ONE_BY_ONE)
        if (end - i > 1)
            closed = ::syscall(SYS_close_range, static_cast<unsigned>(held_[i]),
                               static_cast<unsigned>(held_[end - 1]), 0U) == 0;
#endif
        for (std::size_t j = i; !closed && j < end; ++j) ::close(held_[j]);
        i = end;
    }
    held_.clear();
}

bool is_terminal(int fd) { return ::isatty(fd) == 1; }

Result<Status> status(const std::string& path) {
    struct stat found {};
    if (stat_path(path, found) != 0) return last_error();
    return status_from(found);
}

Result<Status> status_of(int fd) {
    struct stat found {};
    if (::fstat(fd, &found) != 0) return last_error();
    return status_from(found);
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

const char kSeparator = '/';

std::string shown_path(std::string_view path) { return std::string(path); }

void NameBase::clear() {
    close_ahead();
    let_go_of_directory();
}

void NameBase::let_go_of_directory() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    directory_.clear();
}

void NameBase::close_ahead() {
    for (; next_ahead_ < ahead_.size(); ++next_ahead_)
        if (ahead_[next_ahead_].result >= 0) ::close(ahead_[next_ahead_].result);
    ahead_.clear();
    next_ahead_ = 0;
}

namespace {

// A path as its directory and the name in it; false where the whole path is
// looked up.
bool split_path(std::string_view path, std::string_view& directory, std::string_view& name) {
#ifdef O_PATH
    // A path beyond PATH_MAX goes along its pieces, as the whole path does.
    if (path.size() >= PATH_MAX) return false;
    auto slash = path.rfind('/');
    // In the current directory or the root, the path is one part already.
    if (slash == std::string_view::npos || slash == 0) return false;
    name = path.substr(slash + 1);
    if (name.empty() || name == "." || name == "..") return false;
    directory = path.substr(0, slash);
    return true;
#else
    (void)path;
    (void)directory;
    (void)name;
    return false;
#endif
}

// In an entry opened ahead: not opened there, but to be opened when asked.
constexpr int kNotAhead = INT_MIN;

}  // namespace

int NameBase::base_for(std::string_view path, std::string_view& name) {
#ifdef O_PATH
    std::string_view directory;
    if (!split_path(path, directory, name)) return -1;
    if (fd_ >= 0 && directory == directory_) return fd_;
    // A directory is held from its second file in a row on: where threads
    // take turns at a few files a directory, opening each directory for one
    // of them cost a lookup of the whole path more than it saved.
    if (directory != directory_) {
        let_go_of_directory();
        directory_.assign(directory);
        return -1;
    }
    // O_PATH: search permission is all the lookups below need, checked at
    // each of them as it is along the whole path.
    int fd = ::open(directory_.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return -1;
    fd_ = fd;
    return fd_;
#else
    (void)path;
    (void)name;
    return -1;
#endif
}

Result<Status> NameBase::status(const std::string& path) {
    std::string_view name;
    int base = base_for(path, name);
    if (base < 0) return fs::status(path);
    struct stat found {};
    // `name` is the end of `path`, so it ends with the path's NUL.
    if (::fstatat(base, name.data(), &found, 0) != 0) return last_error();
    return status_from(found);
}

Result<int> NameBase::open_read_no_wait(const std::string& path, bool then_wait) {
    std::string_view name;
    int base = base_for(path, name);
    if (base < 0) return fs::open_read_no_wait(path, then_wait);
    int fd = ::openat(base, name.data(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return last_error();
    if (then_wait) ::fcntl(fd, F_SETFL, 0);
    return fd;
}

Result<int> NameBase::open_regular_no_wait(const std::string& path) {
    // Opened ahead, unless it was passed over: those before it are closed.
    while (next_ahead_ < ahead_.size()) {
        const auto& ahead = ahead_[next_ahead_++];
        if (std::string_view(ahead_paths_).substr(ahead.begin, ahead.size) == path) {
            if (ahead.result >= 0) return ahead.result;
            if (ahead.result != kNotAhead) return Error{-ahead.result};
            break;
        }
        if (ahead.result >= 0) ::close(ahead.result);
    }
    std::string_view name;
    int base = base_for(path, name);
    if (base < 0) return fs::open_regular_no_wait(path);
    return open_regular_at(base, name.data());
}

void NameBase::open_ahead(const std::vector<std::string_view>& paths) {
    close_ahead();
    if (paths.size() < 2 || !one_step_open.load(std::memory_order_relaxed) || !open_rings_usable()) return;
    if (!ring_) {
        ring_ = OpenRing::make();
        if (!ring_) return;
    }
    // The paths with their NULs, in one piece of memory that stays put; all
    // the memory taken first, so that nothing opened is lost to a failure.
    std::size_t bytes = 0;
    for (auto path : paths) bytes += path.size() + 1;
    std::vector<OpenRing::Open> opens;
    try {
        ahead_.reserve(paths.size());
        ahead_paths_.clear();
        ahead_paths_.reserve(bytes);
        opens.reserve(OpenRing::kEntries);
    } catch (std::bad_alloc const&) {
        return;
    }
    for (auto path : paths) {
        ahead_.push_back(Ahead{ahead_paths_.size(), path.size(), kNotAhead});
        ahead_paths_.append(path);
        ahead_paths_.push_back('\0');
    }
    // Each looked up as open_regular_no_wait would; a change of directory
    // lets go of the one held, so what is queued in it goes first.
    std::size_t first = 0;  // the ahead_ entry of opens[0]
    bool failed = false;
    auto submit = [&] {
        if (!failed && !ring_->open_all(opens)) {
            failed = true;
            give_up_open_rings();
        }
        for (std::size_t i = 0; i < opens.size(); ++i) {
            int result = opens[i].result;
            // Refusals that the system call might not make go by the
            // system call, and so do all of a ring that failed. Those but
            // the last mean that the ring cannot make such opens (an older
            // kernel's, a filter): no ring is made again.
            bool refused = result == -EINVAL || result == -ENOSYS || result == -EPERM || result == -EOPNOTSUPP;
            if (refused) give_up_open_rings();
            if (failed || refused || result == -EAGAIN) result = kNotAhead;
            ahead_[first + i].result = result;
        }
        first += opens.size();
        opens.clear();
    };
    try {
        for (std::size_t i = 0; i < ahead_.size(); ++i) {
            std::string_view path(ahead_paths_.data() + ahead_[i].begin, ahead_[i].size);
            std::string_view directory, name;
            if (fd_ >= 0 && split_path(path, directory, name) && directory != directory_ && !opens.empty())
                submit();
            if (path.size() >= PATH_MAX || path.find('\0') != std::string_view::npos) {
                if (!opens.empty()) submit();
                first = i + 1;
                continue;
            }
            int base = base_for(path, name);
            opens.push_back(OpenRing::Open{base < 0 ? AT_FDCWD : base, base < 0 ? path.data() : name.data(),
                                           kRegularOpen, 0});
            if (opens.size() == OpenRing::kEntries) submit();
        }
    } catch (std::bad_alloc const&) {
        // Taking a directory failed for memory: what is queued goes, the
        // rest is opened when asked.
    }
    if (!opens.empty()) submit();
    if (failed) ring_.reset();
}

Result<std::unique_ptr<Directory>> Directory::open(const std::string& path) {
    // O_NONBLOCK as opendir has it: a name that is no directory is never
    // waited on before O_DIRECTORY refuses it.
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return last_error();
    return std::make_unique<PosixDirectory>(fd);
}

}  // namespace qcmd::fs
