// Batch files: the reading of their lines.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace qcmd {

// Reads a stream of command lines in blocks. A line ends at LF; a CR at its
// end is not part of it. A last line without LF still counts.
class LineReader {
public:
    // A line longer than this ends the reading: a file without line ends
    // must not take all memory (a search batch's lines are far shorter).
    static constexpr std::size_t kLongestLine = 4 * 1024 * 1024;

    explicit LineReader(int fd) : fd_(fd) {}
    bool next(std::string& line);
    // The same line in place, valid until the next call.
    bool next(std::string_view& line);
    int error() const { return error_; }
    // The number of the line that next() gave last, counted from 1.
    std::size_t line_number() const { return lines_; }
    // The reading stopped at a failure: a read error or a line too long.
    bool failed() const { return error_ != 0 || too_long_; }
    // What to say of that failure for the stream of that name.
    std::string failure(std::string_view name) const;

private:
    int fd_;
    int error_{0};
    bool too_long_{false};
    bool at_end_{false};
    std::size_t lines_{0};
    std::string buffer_;
    std::size_t position_{0};
};

}  // namespace qcmd
