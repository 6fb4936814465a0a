// A buffered writer on a file descriptor.
#include "qcmd/output.h"

#include "qcmd/open_path.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qcmd {

namespace {

constexpr int kept_slots = 4;
std::atomic<Output*> kept_outputs[kept_slots];

constexpr int ending_signals[] = { SIGINT, SIGTERM, SIGHUP };

sigset_t ending_signal_set()
{
    sigset_t set;
    sigemptyset(&set);
    for (int signal : ending_signals)
        sigaddset(&set, signal);
    return set;
}

extern "C" void write_kept_and_end(int signal)
{
    // A second signal, while the bytes go out, ends the process at once.
    for (int ending : ending_signals)
        std::signal(ending, SIG_DFL);
    write_kept_outputs();
    std::raise(signal);
}

}

int write_all(int fd, char const* data, std::size_t size)
{
    while (size > 0) {
        auto written = ::write(fd, data, size);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return 0;
}

int open_redirection_target(std::string const& path, int flags)
{
    // Without following first: a plain file is opened at once, and the link
    // is looked at only when there is one. In a sticky directory no other
    // user can replace a link that the user or the directory's owner owns,
    // so the second open follows the link that was looked at.
    for (int tries = 0; tries < 3; ++tries) {
        int fd;
        do
            fd = open_path(path, flags | O_NOFOLLOW, 0666);
        while (fd < 0 && errno == EINTR);
        if (fd >= 0 || errno != ELOOP)
            return fd;
        struct stat link;
        if (::lstat(path.c_str(), &link) != 0)
            return -1;
        if (!S_ISLNK(link.st_mode))
            continue;
        auto slash = path.find_last_of('/');
        std::string directory = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
        struct stat parent;
        if (::stat(directory.c_str(), &parent) != 0)
            return -1;
        bool shared = (parent.st_mode & S_ISVTX) && (parent.st_mode & S_IWOTH);
        if (shared && link.st_uid != ::geteuid() && link.st_uid != parent.st_uid) {
            errno = EACCES;
            return -1;
        }
        do
            fd = open_path(path, flags, 0666);
        while (fd < 0 && errno == EINTR);
        return fd;
    }
    errno = ELOOP;
    return -1;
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

void write_kept_outputs_on_signals()
{
    for (int signal : ending_signals) {
        struct sigaction current {};
        if (::sigaction(signal, nullptr, &current) != 0 || current.sa_handler != SIG_DFL)
            continue;
        struct sigaction action {};
        action.sa_handler = write_kept_and_end;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART | SA_NODEFER;
        ::sigaction(signal, &action, nullptr);
    }
}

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
    struct stat status;
    if (m_kept || m_in_memory || ::fstat(m_fd, &status) != 0 || !S_ISREG(status.st_mode))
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
    auto signals = ending_signal_set();
    sigset_t previous;
    ::pthread_sigmask(SIG_BLOCK, &signals, &previous);
    m_error = write_all(m_fd, data, size);
    if (data == m_buffer.data())
        m_buffer.clear();
    m_ready.store(m_buffer.size(), std::memory_order_release);
    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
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
