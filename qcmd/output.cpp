// A buffered writer on a file descriptor.
#include "qcmd/output.h"

#include "qcmd/open_path.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qcmd {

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

void Output::write(std::string_view bytes)
{
    if (m_buffer.size() + bytes.size() > buffer_limit) {
        flush();
        if (bytes.size() >= buffer_limit) {
            if (m_error == 0)
                m_error = write_all(m_fd, bytes.data(), bytes.size());
            return;
        }
    }
    m_buffer.append(bytes);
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
    if (!m_buffer.empty() && m_error == 0)
        m_error = write_all(m_fd, m_buffer.data(), m_buffer.size());
    m_buffer.clear();
    return m_error == 0;
}

}
