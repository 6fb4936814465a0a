// The cursor position report's reader: a small state machine over the bytes that come in.
#include "host/posix/cursor_report.h"

namespace host::posix {

namespace {

// Larger numbers are no position on any terminal: the bytes were typed.
constexpr int kLargestNumber = 10000;

}  // namespace

bool CursorReportReader::take(char byte) {
    if (state_ == State::done) return true;
    candidate_.push_back(byte);
    bool part = true;
    switch (state_) {
    case State::idle:
        part = byte == '\x1b';
        if (part) state_ = State::escape;
        break;
    case State::escape:
        part = byte == '[';
        state_ = part ? State::row : State::idle;
        row_ = 0;
        break;
    case State::row:
        if (byte >= '0' && byte <= '9' && row_ < kLargestNumber)
            row_ = row_ * 10 + (byte - '0');
        else if (byte == ';')
            state_ = State::column;
        else
            part = false;
        column_ = 0;
        break;
    case State::column:
        if (byte >= '0' && byte <= '9' && column_ < kLargestNumber)
            column_ = column_ * 10 + (byte - '0');
        else if (byte == 'R' && row_ > 0 && column_ > 0)
            state_ = State::done;
        else
            part = false;
        break;
    case State::done:
        break;
    }
    if (state_ == State::done) {
        candidate_.clear();
        return true;
    }
    if (!part) {
        // Not the report after all: those bytes were typed.
        typed_ += candidate_;
        candidate_.clear();
        state_ = State::idle;
    }
    return false;
}

std::size_t CursorReportReader::take(std::string_view bytes) {
    std::size_t taken = 0;
    while (taken < bytes.size() && state_ != State::done) take(bytes[taken++]);
    return taken;
}

std::optional<CursorReport> CursorReportReader::report() const {
    if (state_ != State::done) return std::nullopt;
    return CursorReport{row_, column_};
}

}  // namespace host::posix
