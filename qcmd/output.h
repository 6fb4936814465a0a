// A buffered writer on a file descriptor.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace qcmd {

// A buffered writer on a file descriptor. Commands write many small pieces
// (a line, its CR LF, a header); one write(2) per piece would dominate a
// search over thousands of files.
class Output {
public:
    explicit Output(int fd) : m_fd(fd) { }
    Output(Output const&) = delete;
    Output& operator=(Output const&) = delete;
    ~Output() { flush(); }

    void write(std::string_view bytes);
    void write(char byte)
    {
        if (m_buffer.size() >= buffer_limit)
            flush();
        m_buffer.push_back(byte);
    }
    void write_line(std::string_view bytes)
    {
        write(bytes);
        write("\r\n");
    }
    void write_number(unsigned long long value);

    // Returns false once any write has failed; the bytes after a failure are dropped.
    bool flush();
    bool failed() const { return m_error != 0; }
    int error() const { return m_error; }
    int fd() const { return m_fd; }

private:
    static constexpr std::size_t buffer_limit = 64 * 1024;

    int m_fd;
    int m_error { 0 };
    std::string m_buffer;
};

// Writes everything or returns the errno of the failure (0 on success).
int write_all(int fd, char const* data, std::size_t size);

}
