// A buffered writer on a file descriptor.
#include "qcmd/output.h"

#include "qcmd/fs.h"
#include "qcmd/process.h"

#include <cerrno>

namespace qcmd {

namespace {

constexpr int kept_slots = 4;
std::atomic<Output*> kept_outputs[kept_slots];

}

int write_all(int fd, char const* data, std::size_t size)
{
    while (size > 0) {
        auto written = fs::write(fd, data, size);
        if (written < 0)
            return errno;
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return 0;
}

// Runs in a signal handler: only atomic loads and write(2).
void write_kept_outputs()
{
    int saved_errno = errno;
    for (auto& slot : kept_outputs) {
        auto* output = slot.load(std::memory_order_acquire);
        if (!output || output->m_error != 0)
            continue;
        auto ready = output->m_ready.load(std::memory_order_acquire);
        if (ready > 0)
            write_all(output->m_fd, output->m_kept_data, ready);
    }
    errno = saved_errno;
}

void write_kept_outputs_on_signals() { process::call_before_ending(write_kept_outputs); }

Output::~Output()
{
    flush();
    if (m_kept) {
        for (auto& slot : kept_outputs) {
            Output* self = this;
            slot.compare_exchange_strong(self, nullptr);
        }
    }
}

void Output::keep_through_signals()
{
    // Only a regular file: its writes never wait for ever, so holding the
    // signals back meanwhile cannot keep a break from ending the process.
    // A terminal or a pipe keeps its old way: what was not written is lost.
    fs::Status status;
    if (m_kept || m_in_memory || !fs::status_of(m_fd, status) || status.kind != fs::FileKind::regular)
        return;
    // The buffer never grows past its limit, so its bytes stay where the
    // handler looks for them.
    m_buffer.reserve(buffer_limit);
    m_kept_data = m_buffer.data();
    for (auto& slot : kept_outputs) {
        Output* empty = nullptr;
        if (slot.compare_exchange_strong(empty, this)) {
            m_kept = true;
            return;
        }
    }
}

void Output::write_out(char const* data, std::size_t size)
{
    if (m_error != 0)
        return;
    if (!m_kept) {
        m_error = write_all(m_fd, data, size);
        return;
    }
    process::hold_ending();
    m_error = write_all(m_fd, data, size);
    if (data == m_buffer.data())
        m_buffer.clear();
    m_ready.store(m_buffer.size(), std::memory_order_release);
    process::release_ending();
}

bool Output::spill()
{
    if (!m_in_memory)
        return flush();
    m_overflowed = true;
    return false;
}

void Output::write(std::string_view bytes)
{
    if (m_buffer.size() + bytes.size() > m_limit) {
        if (m_in_memory) {
            m_overflowed = true;
            return;
        }
        flush();
        if (bytes.size() >= m_limit) {
            write_out(bytes.data(), bytes.size());
            return;
        }
    }
    m_buffer.append(bytes);
    m_ready.store(m_buffer.size(), std::memory_order_release);
}

void Output::write_number(unsigned long long value)
{
    char digits[24];
    char* end = digits + sizeof digits;
    char* p = end;
    do {
        *--p = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    write(std::string_view(p, static_cast<std::size_t>(end - p)));
}

bool Output::flush()
{
    if (m_in_memory)
        return true;
    if (!m_buffer.empty())
        write_out(m_buffer.data(), m_buffer.size());
    m_buffer.clear();
    m_ready.store(0, std::memory_order_release);
    return m_error == 0;
}

void Output::clear()
{
    m_buffer.clear();
    m_ready.store(0, std::memory_order_release);
    m_overflowed = false;
}

}
