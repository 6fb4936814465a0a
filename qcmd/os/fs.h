// qcmd's file system interface, with a POSIX and a Windows part.
#pragma once

// The file system as qcmd's commands see it: open files as small integers,
// directories to list and descend into, the status of a name. One part a
// platform (qcmd/os/posix, qcmd/os/win32); what may fail answers with a
// Result, whose error is an errno value.

#include "qcmd/os/result.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace qcmd {

// One entry of a directory, as Directory::read gives it.
struct DirectoryEntry {
    std::string name;
    bool is_directory{false};  // a real directory; a symbolic link to one is not
    // The system's name has no UTF-8 form (on Windows half a surrogate pair,
    // or wine's stand-in for a host name it cannot show): `name` is a
    // look-alike that opens nothing, to be reported and never listed.
    bool name_lost{false};
};

}  // namespace qcmd

namespace qcmd::fs {

// What a name stands for; only a regular file is read to its end.
enum class FileKind {
    regular,
    directory,
    fifo,
    socket,
    device,  // a character device: a terminal, the null device, a port
    other,   // a block device, or what the system does not say
};

struct Status {
    FileKind kind{FileKind::other};
    std::uint64_t size{0};
    std::int64_t modified{0};  // seconds since 1970, UTC
    // The same file has the same pair, whatever name it was reached by.
    std::uint64_t device{0};
    std::uint64_t file{0};
};

// Open files, as descriptors. Reads and writes restart when a signal
// interrupts them; a read answers 0 at the end. The opens but open_read and
// status take paths of any length, also beyond the host's PATH_MAX.
Result<int> open_read(const std::string& path);
// Without waiting: a FIFO with nobody at its other end opens at once, and a
// terminal does not become the controlling one. With `then_wait` reads wait
// as usual afterwards; else the descriptor stays non-blocking, which a
// regular file does not heed.
Result<int> open_read_no_wait(const std::string& path, bool then_wait);
// A regular file for reading, looked up, checked and opened in one step
// where the system can refuse every other kind itself (Linux 7.2's openat2
// flag): no device, FIFO or socket is opened even for a moment. It does not
// wait, as above, and stays non-blocking. Any failure, a system without the
// step among them, answers with an error: the caller then goes the careful
// way (a look, the open, a look again), which also tells what the name is.
Result<int> open_regular_no_wait(const std::string& path);
// Whether open_regular_no_wait tries the one step; on by default, and off
// by itself once the system turns out not to have it. Off, it always fails,
// so that the careful way can be tried where the step exists.
void allow_one_step_open(bool allowed);
// An output redirection's target, opened without waiting as above and then
// written as usual: created when missing; else cut to nothing, or written at
// its end. On POSIX, in a sticky world-writable directory, a symbolic link
// is written through, and an existing regular file written, only when the
// user or the directory's owner owns it, as the kernel's protected_symlinks
// and protected_regular have it; else EACCES, and the file keeps its bytes.
Result<int> open_write(const std::string& path, bool append);
// The null device: reads as empty, swallows what is written.
Result<int> open_null(bool for_reading);
// A second descriptor of an open one, not passed on to programs started.
Result<int> duplicate(int fd);
bool is_open(int fd);
// The bytes read or written.
Result<std::size_t> read(int fd, void* buffer, std::size_t size);
Result<std::size_t> write(int fd, const void* data, std::size_t size);
// The descriptor is gone whatever the system says, so there is nothing to
// answer: each write has told of its own failure.
void close(int fd);
bool is_terminal(int fd);

// Files read and done with, closed a few dozen at a time: in a thread's own
// descriptor table their numbers run on one after another, and one call
// closes a run of them (where the system has no such call, the flush closes
// them one by one). With room for none (the default), each is closed at once.
class LaterCloses {
public:
    explicit LaterCloses(std::size_t most = 0) : most_(most) {}
    LaterCloses(const LaterCloses&) = delete;
    LaterCloses& operator=(const LaterCloses&) = delete;
    ~LaterCloses() { flush(); }
    void close(int fd);
    // Closes every one held.
    void flush();
    bool holds() const { return !held_.empty(); }
    // Room for `most`, taken now: a close never allocates, and without the
    // memory for it each is closed at once.
    void set_most(std::size_t most);

private:
    std::vector<int> held_;
    std::size_t most_;
};

Result<Status> status(const std::string& path);  // links followed
Result<Status> status_of(int fd);
std::string current_directory();

// The separator that paths are shown with, and a path in that form (qcmd
// builds them with '/').
extern const char kSeparator;
std::string shown_path(std::string_view path);

// The directory of the last file looked at, held open from its second file
// in a row on, so that the next file named in it is looked up from there:
// one part of its path instead of all of them. For a run of lines that each
// name one file of a tree; a name that has no directory part, or whose
// directory cannot be opened, goes by its whole path, so that every failure
// is the one the whole path gives. Held only for such a run: a directory
// renamed after it was opened would still be read.
// Where the system has no such lookup (Windows) it is the whole path always.
class OpenRing;
struct OpenRingDeleter {
    void operator()(OpenRing* ring) const;
};

class NameBase {
public:
    NameBase() = default;
    NameBase(const NameBase&) = delete;
    NameBase& operator=(const NameBase&) = delete;
    ~NameBase() { clear(); }
    // Closes the directory held, and the files opened ahead; the next name
    // opens its own.
    void clear();
    // Whether it holds a directory, or files opened ahead and not yet asked for.
    bool holds_files() const { return fd_ >= 0 || next_ahead_ < ahead_.size(); }
    // As fs::status and fs::open_read_no_wait.
    Result<Status> status(const std::string& path);
    Result<int> open_read_no_wait(const std::string& path, bool then_wait);
    // As fs::open_regular_no_wait; a file opened ahead is handed out here.
    Result<int> open_regular_no_wait(const std::string& path);
    // Opens the files of `paths` as open_regular_no_wait would, together,
    // where the system can submit many opens in one call (io_uring on
    // Linux). open_regular_no_wait then hands each out when asked for it,
    // in this order; one passed over, or not asked for by the next call or
    // clear(), is closed. Nothing where the system cannot.
    void open_ahead(const std::vector<std::string_view>& paths);

private:
    // The directory to look `path` up in, and the name in it; -1 for the
    // whole path. `path` ends with a NUL, which `name` then ends with too.
    int base_for(std::string_view path, std::string_view& name);
    void let_go_of_directory();
    void close_ahead();
    std::string directory_;
    int fd_{-1};
    // A file opened ahead: its path in `ahead_paths_`, and the descriptor,
    // or an errno value as a negative number.
    struct Ahead {
        std::size_t begin{0};
        std::size_t size{0};
        int result{0};
    };
    std::vector<Ahead> ahead_;
    std::size_t next_ahead_{0};
    std::string ahead_paths_;
    std::unique_ptr<OpenRing, OpenRingDeleter> ring_;
};

// An open directory.
class Directory {
public:
    static Result<std::unique_ptr<Directory>> open(const std::string& path);
    virtual ~Directory() = default;
    // Adds the entries but "." and "..", in the system's order; each read
    // from the first entry on.
    virtual Result<void> read(std::vector<DirectoryEntry>& entries) = 0;
    // A directory below this one, never through a link: ELOOP or ENOTDIR for
    // a name that is not a real directory (any longer).
    virtual Result<std::unique_ptr<Directory>> open_below(const std::string& name) = 0;
    // A name in it: a link followed, a broken link itself.
    virtual Result<Status> status(const std::string& name) = 0;
};

}  // namespace qcmd::fs
