// A buffered writer on a file descriptor.
#pragma once

#include "qcmd/os/result.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace qcmd {

// Asked by an output in memory before it grows past its first share: may
// wait, and then lets it grow to its limit.
class OutputRoom {
public:
    virtual void wait_for_room() = 0;

protected:
    ~OutputRoom() = default;
};

// A buffered writer on a file descriptor. Commands write many small pieces
// (a line, its CR LF, a header); one write(2) per piece would dominate a
// search over thousands of files.
class Output {
public:
    explicit Output(int fd) : fd_(fd) {}

    // Collects the bytes in memory instead, up to `limit`; what passes the
    // limit is dropped and `overflowed()` tells so.
    struct InMemory {
        std::size_t limit;
    };
    explicit Output(InMemory memory) : limit_(memory.limit), full_limit_(memory.limit), in_memory_(true) {}

    Output(const Output&) = delete;
    Output& operator=(const Output&) = delete;
    ~Output();

    void write(std::string_view bytes);
    void write(char byte) {
        if (buffer_.size() >= limit_ && !spill()) return;
        buffer_.push_back(byte);
        ready_.store(buffer_.size(), std::memory_order_release);
    }
    void write_line(std::string_view bytes) {
        write(bytes);
        write("\r\n");
    }
    void write_number(unsigned long long value);

    // Returns false once any write has failed; the bytes after a failure are dropped.
    bool flush();
    bool failed() const { return error_ != 0; }
    // True once after a failure, for the one message that tells of it.
    bool failure_to_report() {
        if (error_ == 0 || reported_) return false;
        reported_ = true;
        return true;
    }
    int error() const { return error_; }
    int fd() const { return fd_; }

    // In memory: what was written, and whether some of it was dropped.
    std::string_view contents() const { return buffer_; }
    bool overflowed() const { return overflowed_; }
    // Empties it; with a room, it holds `first` bytes at most until the room
    // has been waited for, and up to its limit after that.
    void clear(std::size_t first = SIZE_MAX, OutputRoom* room = nullptr);
    // Empties it and gives back its memory when it holds more than `keep`.
    void clear_keeping(std::size_t keep);

    // What this output holds when the process is ended by SIGINT, SIGTERM,
    // SIGHUP or SIGPIPE is written before the process ends, so that a break
    // or a closed pipe loses nothing a command has finished. Its own writes then hold those signals
    // back, so that no byte is written twice. Only for a regular file.
    void keep_through_signals();

private:
    static constexpr std::size_t kBufferLimit = 64 * 1024;
    friend void write_kept_outputs();

    bool make_room();  // in memory: waits for the room, if any, and takes the full limit
    bool spill();  // makes room: a flush, or in memory the end of what is kept
    void write_out(const char* data, std::size_t size);

    int fd_{-1};
    int error_{0};
    std::size_t limit_{kBufferLimit};
    std::size_t full_limit_{kBufferLimit};
    OutputRoom* room_{nullptr};
    bool in_memory_{false};
    bool overflowed_{false};
    bool kept_{false};
    bool reported_{false};
    std::string buffer_;
    std::atomic<std::size_t> ready_{0};  // bytes of buffer_ complete, for the signal handler
    const char* kept_data_{nullptr};
};

// Writes everything, or answers with the error of the write that failed.
Result<void> write_all(int fd, const char* data, std::size_t size);

// Standard error, written at once. A failure is kept for the interpreter,
// which ends the batch on it: the errno of the first one, or 0.
void write_standard_error(std::string_view bytes);
int standard_error_failure();
// True once after a failure of standard error, for the one message.
bool standard_error_failure_to_report();

// Makes SIGINT, SIGTERM, SIGHUP and SIGPIPE, where they have their default action,
// write the outputs kept through signals and then end the process as before.
void write_kept_outputs_on_signals();

// Writes what the outputs kept through signals hold; safe in a signal
// handler, for one that ends the process itself.
void write_kept_outputs();

}  // namespace qcmd
