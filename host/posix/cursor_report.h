// Reading the terminal's cursor position report (ESC [ row ; column R) out of the bytes that come in.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace host::posix {

// Row and column from 1, as the terminal counts them.
struct CursorReport {
    int row = 0;
    int column = 0;
};

// Takes the bytes that the terminal sends after the question, one at a time,
// and tells the report apart from keys that the user typed meanwhile. It
// takes no byte past the report: those are the next reader's.
class CursorReportReader {
public:
    // Takes one byte; true once the report is complete (then take no more).
    bool take(char byte);
    // Takes bytes until the report is complete; returns how many it took.
    std::size_t take(std::string_view bytes);

    // The report, once complete.
    std::optional<CursorReport> report() const;
    // The bytes that were not the report, in the order they came, a report
    // begun but never ended among them.
    std::string typed() const { return typed_ + candidate_; }

private:
    enum class State { idle, escape, row, column, done };
    State state_ = State::idle;
    int row_ = 0;
    int column_ = 0;
    std::string candidate_;  // bytes that may still be the report
    std::string typed_;
};

}  // namespace host::posix
