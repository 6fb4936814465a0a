// DOS file handles over POSIX descriptors, and errno in DOS terms.
#include "host/posix/files.h"

#include "platform/posix/sticky_directory.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

namespace host::posix {

namespace {

constexpr int kPrinter = 4;
// Handles 0 to 4 are DOS's standard handles; a file never gets one of them,
// or the console's or the printer's writes would land in it.
constexpr int kFirstFileHandle = 5;

bool directory_exists(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool disk_full(int error_number) {
    return error_number == ENOSPC || error_number == EDQUOT || error_number == EFBIG;
}

// ftruncate through interruptions: 0, or -1 with errno.
int cut_at(int handle, off_t length) {
    int result;
    do result = ::ftruncate(handle, length);
    while (result == -1 && errno == EINTR);
    return result;
}

}  // namespace

Answer answer_from_errno(int error_number, const std::string& full_name) {
    switch (error_number) {
    case ENOENT:
        if (!full_name.empty() && !directory_exists(platform::posix::directory_part(full_name)))
            return Answer::failure(doserr::kPathNotFound);
        return Answer::failure(doserr::kFileNotFound);
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
        return Answer::failure(doserr::kPathNotFound);
    case EMFILE:
    case ENFILE:
        return Answer::failure(doserr::kTooManyOpenFiles);
    case ENOMEM:
        return Answer::failure(doserr::kNotEnoughMemory);
    case EROFS:
        return Answer::crit(criterr::kWriteProtected, false);
    case EIO:
        return Answer::crit(criterr::kGeneralFailure, false);
    default:
        // EACCES, EPERM, EISDIR, ETXTBSY, and whatever else refuses the call.
        return Answer::failure(doserr::kAccessDenied);
    }
}

PosixFiles::PosixFiles() { printer_attached_ = ::fcntl(kPrinter, F_GETFD) != -1; }

Answer PosixFiles::failure(int error_number, const std::string& full_name) {
    Answer answer = answer_from_errno(error_number, full_name);
    // No room for a new directory entry is what DOS reports as error 82.
    extended_error_ = disk_full(error_number) ? doserr::kCannotMake : answer.error;
    return answer;
}

Answer PosixFiles::current_directory(std::string& out) {
    std::vector<char> buffer(256);
    for (;;) {
        if (::getcwd(buffer.data(), buffer.size()) != nullptr) {
            out = buffer.data();
            return Answer::success();
        }
        if (errno != ERANGE) return failure(errno);
        buffer.resize(buffer.size() * 2);
    }
}

// Moves a new descriptor above the standard handles and refuses directories,
// which Linux lets a read-only open through.
Answer PosixFiles::opened(int descriptor, const std::string& full_name) {
    struct stat info {};
    if (::fstat(descriptor, &info) == 0 && S_ISDIR(info.st_mode)) {
        ::close(descriptor);
        return failure(EISDIR, full_name);
    }
    if (descriptor < kFirstFileHandle) {
        int moved = ::fcntl(descriptor, F_DUPFD, kFirstFileHandle);
        // At the descriptor limit F_DUPFD answers EINVAL: no free handle.
        int error_number = errno == EINVAL ? EMFILE : errno;
        ::close(descriptor);
        if (moved == -1) return failure(error_number, full_name);
        descriptor = moved;
    }
    return Answer::success(static_cast<uint32_t>(descriptor));
}

Answer PosixFiles::open(const std::string& full_name, Access access) {
    int flags = (access == Access::read_only ? O_RDONLY : O_WRONLY) | O_NOCTTY;
    int descriptor = platform::posix::open_guarded(full_name, flags, 0);
    if (descriptor == -1) return failure(errno, full_name);
    return opened(descriptor, full_name);
}

Answer PosixFiles::create(const std::string& full_name) {
    // Normal attributes: what the umask allows a plain file. The old bytes
    // go only once the file has passed the shared directory's rules.
    int descriptor = platform::posix::open_guarded(full_name, O_WRONLY | O_CREAT | O_TRUNC | O_NOCTTY, 0666);
    if (descriptor == -1) return failure(errno, full_name);
    return opened(descriptor, full_name);
}

Answer PosixFiles::read(int handle, uint8_t* buffer, uint16_t count) {
    ssize_t got;
    do got = ::read(handle, buffer, count);
    while (got == -1 && errno == EINTR);
    if (got == -1) return failure(errno);
    return Answer::success(static_cast<uint32_t>(got));
}

Answer PosixFiles::write(int handle, const uint8_t* buffer, uint16_t count) {
    if (handle == kPrinter && !printer_attached_) return Answer::crit(criterr::kNotReady, true);
    if (count == 0) {
        // DOS cuts a file at its position here; the standard handles and
        // devices have nothing to cut.
        if (handle < kFirstFileHandle) return Answer::success(0);
        struct stat info {};
        if (::fstat(handle, &info) == -1) return failure(errno);
        if (!S_ISREG(info.st_mode)) return Answer::success(0);
        off_t position = ::lseek(handle, 0, SEEK_CUR);
        if (position == -1) return failure(errno);
        if (cut_at(handle, position) == -1) return failure(errno);
        return Answer::success(0);
    }
    std::size_t done = 0;
    while (done < count) {
        ssize_t put = ::write(handle, buffer + done, count - done);
        if (put == -1) {
            if (errno == EINTR) continue;
            // A full disk is a short write, as DOS reports it.
            if (disk_full(errno)) break;
            return failure(errno);
        }
        done += static_cast<std::size_t>(put);
    }
    return Answer::success(static_cast<uint32_t>(done));
}

Answer PosixFiles::cut_and_write(int handle, const uint8_t* buffer, uint16_t count) {
    // A file cut to nothing and written again is written back to the disk
    // at its close on ext4 (auto_da_alloc), and the next cut waits for that
    // writeback: a 6 MB batch so took 10 ms more. Cut only past the new
    // bytes, which then take the old ones' place; whatever the write leaves
    // unwritten is cut after it, so the file ends as after the two calls.
    if (count == 0 || handle < kFirstFileHandle) return Files::cut_and_write(handle, buffer, count);
    struct stat info {};
    if (::fstat(handle, &info) == -1) return failure(errno);
    if (!S_ISREG(info.st_mode)) return Files::cut_and_write(handle, buffer, count);
    off_t position = ::lseek(handle, 0, SEEK_CUR);
    if (position == -1) return failure(errno);
    if (info.st_size > position + count && cut_at(handle, position + count) == -1) return failure(errno);
    Answer written = write(handle, buffer, count);
    if (written.ok() && written.value == count) return written;
    off_t end = position + (written.ok() ? static_cast<off_t>(written.value) : 0);
    if (info.st_size > end && cut_at(handle, end) == -1 && written.ok()) return failure(errno);
    return written;
}

Answer PosixFiles::seek_end(int handle) {
    off_t end = ::lseek(handle, 0, SEEK_END);
    if (end == -1) {
        // A pipe or a terminal has no end to move to; DOS answers a device
        // with success.
        if (errno == ESPIPE) return Answer::success(0);
        return failure(errno);
    }
    return Answer::success(static_cast<uint32_t>(end));
}

Answer PosixFiles::close(int handle) {
    // The descriptor is gone whatever close reports, EINTR included: never retry.
    if (::close(handle) == -1 && errno != EINTR) return failure(errno);
    return Answer::success();
}

Answer PosixFiles::remove(const std::string& full_name) {
    // unlink never follows a link: a link is removed, not what it names.
    // Another user's file in a shared directory stays, as it would for a
    // user who is not root.
    if (int refused = platform::posix::removal_refused(full_name)) return failure(refused, full_name);
    if (::unlink(full_name.c_str()) == -1) return failure(errno, full_name);
    return Answer::success();
}

Answer PosixFiles::lock_directory() {
    if (lock_descriptor_ != -1) return Answer::success();
    int descriptor;
    do descriptor = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    while (descriptor == -1 && errno == EINTR);
    if (descriptor == -1) {
        if (errno == EACCES) return Answer::success();
        return failure(errno);
    }
    int result;
    do result = ::flock(descriptor, LOCK_EX | LOCK_NB);
    while (result == -1 && errno == EINTR);
    if (result == -1) {
        int error_number = errno;
        ::close(descriptor);
        if (error_number == EWOULDBLOCK) {
            extended_error_ = doserr::kSharingViolation;
            return Answer::failure(doserr::kAccessDenied);
        }
        if (error_number == ENOLCK || error_number == EINVAL || error_number == EOPNOTSUPP)
            return Answer::success();
        return failure(error_number);
    }
    // It may take a standard handle's number: nothing is ever written to it.
    lock_descriptor_ = descriptor;
    return Answer::success();
}

void PosixFiles::unlock_directory() {
    if (lock_descriptor_ == -1) return;
    ::close(lock_descriptor_);  // closing the descriptor gives the lock up
    lock_descriptor_ = -1;
}

}  // namespace host::posix
