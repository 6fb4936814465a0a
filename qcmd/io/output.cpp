// A buffered writer on a file descriptor.
#include "qcmd/io/output.h"

#include "qcmd/os/fs.h"
#include "qcmd/os/process.h"

#include <cerrno>

namespace qcmd {

namespace {

constexpr int kKeptSlots = 4;
std::atomic<Output*> kept_outputs[kKeptSlots];

// Written by the main thread only: the threads ahead keep their messages.
int standard_error_errno = 0;
bool standard_error_reported = false;

}  // namespace

Result<void> write_all(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        auto written = fs::write(fd, data, size);
        if (!written) return Error{written.error()};
        data += *written;
        size -= *written;
    }
    return {};
}

void write_standard_error(std::string_view bytes) {
    auto written = write_all(2, bytes.data(), bytes.size());
    if (!written && standard_error_errno == 0) standard_error_errno = written.error();
}

int standard_error_failure() { return standard_error_errno; }

bool standard_error_failure_to_report() {
    if (standard_error_errno == 0 || standard_error_reported) return false;
    standard_error_reported = true;
    return true;
}

// Runs in a signal handler: only atomic loads and write(2).
void write_kept_outputs() {
    int saved_errno = errno;
    for (auto& slot : kept_outputs) {
        auto* output = slot.load(std::memory_order_acquire);
        if (!output || output->error_ != 0) continue;
        auto ready = output->ready_.load(std::memory_order_acquire);
        if (ready > 0) (void)write_all(output->fd_, output->kept_data_, ready);
    }
    errno = saved_errno;
}

void write_kept_outputs_on_signals() { process::call_before_ending(write_kept_outputs); }

Output::~Output() {
    flush();
    if (kept_) {
        for (auto& slot : kept_outputs) {
            Output* self = this;
            slot.compare_exchange_strong(self, nullptr);
        }
    }
}

void Output::keep_through_signals() {
    // Only a regular file: its writes never wait for ever, so holding the
    // signals back meanwhile cannot keep a break from ending the process.
    // A terminal or a pipe keeps its old way: what was not written is lost.
    if (kept_ || in_memory_) return;
    auto status = fs::status_of(fd_);
    if (!status || status->kind != fs::FileKind::regular) return;
    // The buffer never grows past its limit, so its bytes stay where the
    // handler looks for them.
    buffer_.reserve(kBufferLimit);
    kept_data_ = buffer_.data();
    for (auto& slot : kept_outputs) {
        Output* empty = nullptr;
        if (slot.compare_exchange_strong(empty, this)) {
            kept_ = true;
            return;
        }
    }
}

void Output::write_out(const char* data, std::size_t size) {
    if (error_ != 0) return;
    if (!kept_) {
        if (auto written = write_all(fd_, data, size); !written) error_ = written.error();
        return;
    }
    process::hold_ending();
    if (auto written = write_all(fd_, data, size); !written) error_ = written.error();
    if (data == buffer_.data()) buffer_.clear();
    ready_.store(buffer_.size(), std::memory_order_release);
    process::release_ending();
}

bool Output::make_room() {
    if (!room_) return false;
    room_->wait_for_room();
    room_ = nullptr;
    limit_ = full_limit_;
    return true;
}

bool Output::spill() {
    if (!in_memory_) return flush();
    if (make_room() && buffer_.size() < limit_) return true;
    overflowed_ = true;
    return false;
}

void Output::write(std::string_view bytes) {
    if (buffer_.size() + bytes.size() > limit_) {
        if (in_memory_) {
            if (make_room()) {
                write(bytes);
                return;
            }
            overflowed_ = true;
            return;
        }
        flush();
        if (bytes.size() >= limit_) {
            write_out(bytes.data(), bytes.size());
            return;
        }
    }
    buffer_.append(bytes);
    ready_.store(buffer_.size(), std::memory_order_release);
}

void Output::write_number(unsigned long long value) {
    char digits[24];
    char* end = digits + sizeof digits;
    char* p = end;
    do {
        *--p = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    write(std::string_view(p, static_cast<std::size_t>(end - p)));
}

bool Output::flush() {
    if (in_memory_) return true;
    if (!buffer_.empty()) write_out(buffer_.data(), buffer_.size());
    buffer_.clear();
    ready_.store(0, std::memory_order_release);
    return error_ == 0;
}

void Output::clear(std::size_t first, OutputRoom* room) {
    buffer_.clear();
    ready_.store(0, std::memory_order_release);
    overflowed_ = false;
    room_ = room && first < full_limit_ ? room : nullptr;
    limit_ = room_ ? first : full_limit_;
}

void Output::clear_keeping(std::size_t keep) {
    if (buffer_.capacity() > keep) std::string().swap(buffer_);
    clear();
}

}  // namespace qcmd
