// A buffered writer on a file descriptor.
#include "qcmd/output.h"

#include "qcmd/fs.h"

#include <cerrno>

namespace qcmd {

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
