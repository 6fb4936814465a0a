// The terminal's drawing: the cells as ANSI/VT sequences in UTF-8, the cursor, and its position read back.
#include "host/posix/terminal.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <utility>

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "host/cp437.h"
#include "host/posix/cursor_report.h"
#include "host/posix/key_signals.h"

namespace host::posix {

namespace {

bool write_all(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            if (errno == EAGAIN) {
                pollfd p{fd, POLLOUT, 0};
                if (::poll(&p, 1, 100) >= 0) continue;
            }
            return false;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// The PC's colour order (blue, green, red bits) against ANSI's (red, green, blue).
constexpr int kAnsiColour[8] = {0, 4, 2, 6, 1, 5, 3, 7};

std::string attribute_sequence(uint8_t attribute) {
    // Light grey on black is the terminal's own default colours.
    if (attribute == 7) return "\x1b[0m";
    char buffer[32];
    int foreground = kAnsiColour[attribute & 7];
    int background = kAnsiColour[(attribute >> 4) & 7];
    std::snprintf(buffer, sizeof buffer, "\x1b[0;%d;%d%sm", (attribute & 8 ? 90 : 30) + foreground,
                  40 + background, attribute & 0x80 ? ";5" : "");
    return buffer;
}

uint8_t clamp_size(unsigned value, uint8_t fallback) {
    if (value == 0) return fallback;
    return static_cast<uint8_t>(value > 255 ? 255 : value);
}

// An exception that nothing catches ends the process without unwinding, so
// no destructor gives the terminal back: the terminate handler does.
Terminal* g_terminal = nullptr;
std::terminate_handler g_previous_terminate = nullptr;

[[noreturn]] void give_terminal_back_and_terminate() {
    if (Terminal* terminal = std::exchange(g_terminal, nullptr)) terminal->restore();
    if (g_previous_terminate) g_previous_terminate();
    std::abort();
}

// How long the terminal may take to answer the cursor position report.
constexpr int kReportTimeLimitMs = 1000;

}  // namespace

Terminal::Terminal() {
    if (::isatty(1)) {
        display_fd_ = 1;
        stdout_terminal_ = true;
    }
    // The keyboard and the settings belong to the controlling terminal.
    tty_fd_ = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (tty_fd_ >= 0) {
        own_tty_fd_ = true;
    } else if (::isatty(0)) {
        tty_fd_ = 0;
    } else if (stdout_terminal_) {
        tty_fd_ = 1;
    }
    if (display_fd_ < 0) display_fd_ = tty_fd_;
    set_keys_from_terminal(tty_fd_ >= 0);

    winsize size{};
    if (display_fd_ >= 0 && ::ioctl(display_fd_, TIOCGWINSZ, &size) == 0)
        screen_.resize(clamp_size(size.ws_col, 80), clamp_size(size.ws_row, 25));
    g_terminal = this;
    g_previous_terminate = std::set_terminate(give_terminal_back_and_terminate);
}

Terminal::~Terminal() {
    restore();
    if (g_terminal == this) {
        std::set_terminate(g_previous_terminate);
        g_terminal = nullptr;
    }
    if (own_tty_fd_) ::close(tty_fd_);
}

// ---- the display ----------------------------------------------------------

void Terminal::move_to(int row, int column) {
    if (column >= columns()) column = columns() - 1;
    if (position_known_ && terminal_row_ == row && terminal_column_ == column) return;
    char buffer[32];
    if (column == 0)
        std::snprintf(buffer, sizeof buffer, "\x1b[%dH", row + 1);
    else
        std::snprintf(buffer, sizeof buffer, "\x1b[%d;%dH", row + 1, column + 1);
    out_ += buffer;
    position_known_ = true;
    terminal_row_ = row;
    terminal_column_ = column;
}

void Terminal::use_attribute(uint8_t attribute) {
    if (terminal_attribute_ == attribute) return;
    out_ += attribute_sequence(attribute);
    terminal_attribute_ = attribute;
}

void Terminal::paint_cell(uint8_t row, uint8_t column, const Cell& cell) {
    if (display_fd_ < 0) return;
    drawn_ = true;
    painted_ = true;
    move_to(row, column);
    use_attribute(cell.attribute);
    append_cp437_glyph(out_, cell.ch);
    // In the last column the terminal holds the cursor back to wrap on the
    // next glyph: only an explicit move says where it is then.
    if (++terminal_column_ >= columns()) position_known_ = false;
    cursor_moved_ = true;
}

void Terminal::store(uint8_t row, uint8_t column, uint8_t ch, uint8_t attribute) {
    screen_.store(row, column, ch, attribute);
    output_waits();
}

void Terminal::scroll_up(uint8_t top, uint8_t bottom, uint8_t count, uint8_t attribute) {
    screen_.scroll_up(top, bottom, count, attribute);
    output_waits();
}

void Terminal::paint_scroll(uint8_t top, uint8_t bottom, uint8_t count, uint8_t attribute) {
    if (display_fd_ < 0) return;
    drawn_ = true;
    painted_ = true;
    use_attribute(attribute);
    if (count == bottom - top + 1) {
        for (int r = top; r <= bottom; ++r) {
            move_to(r, 0);
            out_ += "\x1b[2K";
        }
    } else {
        // Only the rows of the window move: a scroll region for the time of
        // the scroll, given back at once so that no one else meets it.
        char buffer[32];
        std::snprintf(buffer, sizeof buffer, "\x1b[%d;%dr", top + 1, bottom + 1);
        out_ += buffer;
        position_known_ = false;
        move_to(bottom, 0);
        for (int i = 0; i < count; ++i) out_ += "\x1b" "D";
        out_ += "\x1b[r";
        position_known_ = false;
    }
    cursor_moved_ = true;
}

void Terminal::set_cursor(uint8_t row, uint8_t column) {
    screen_.set_cursor(row, column);
    cursor_moved_ = true;
    output_waits();
}

void Terminal::cursor(uint8_t& row, uint8_t& column) const {
    row = screen_.cursor_row();
    column = screen_.cursor_column();
}

void Terminal::set_cursor_visible(bool visible) {
    visible_ = visible;
    if (!visible && terminal_cursor_visible_ && display_fd_ >= 0) {
        out_ += "\x1b[?25l";
        terminal_cursor_visible_ = false;
        drawn_ = true;
    }
    if (visible) cursor_moved_ = true;
    output_waits();
}

void Terminal::show_cursor_if_wanted() {
    if (!cursor_moved_) return;
    cursor_moved_ = false;
    if (display_fd_ < 0) return;
    if (!stdout_terminal_) {
        // Output redirected: what the program writes is not on this terminal,
        // which others of the job (a "| tee") write to meanwhile. The program
        // only clears it; the cursor is left where the clear puts it, and
        // never moved after that.
        if (painted_) move_to(screen_.cursor_row(), screen_.cursor_column());
        painted_ = false;
        if (visible_ && !terminal_cursor_visible_) {
            out_ += "\x1b[?25h";
            terminal_cursor_visible_ = true;
        }
        return;
    }
    if (!visible_) return;
    move_to(screen_.cursor_row(), screen_.cursor_column());
    if (!terminal_cursor_visible_) {
        out_ += "\x1b[?25h";
        terminal_cursor_visible_ = true;
    }
}

void Terminal::ring_bell() {
    if (display_fd_ >= 0) out_.push_back('\a');
}

void Terminal::teletype(uint8_t byte) {
    screen_.teletype(byte);
    // A bell leaves the cursor where it is.
    if (byte != 7) cursor_moved_ = true;
    output_waits();
}

void Terminal::flush() {
    show_cursor_if_wanted();
    if (out_.empty()) return;
    if (display_fd_ >= 0) write_all(display_fd_, out_.data(), out_.size());
    out_.clear();
}

void Terminal::hand_to_other_program() {
    flush();
    other_program_ran_ = true;
    // It may leave the terminal in any state: the next position and colours
    // are sent in full.
    position_known_ = false;
    terminal_attribute_ = -1;
    terminal_cursor_visible_ = true;
}

void Terminal::reread_cursor() {
    flush();
    // Only another program can have moved the cursor; asking twice would
    // only risk an answer that comes too late and reaches the next reader.
    if (!other_program_ran_) return;
    other_program_ran_ = false;
    // Output redirected, nothing of the program stands on this terminal to go
    // on behind, and its cursor is not the program's: nothing is asked.
    if (display_fd_ < 0 || !stdout_terminal_ || !owns_terminal()) return;
    // Keys typed meanwhile stand before any answer in the input queue, and
    // they are the shell's: with input pending nothing is asked, and output
    // goes on on the bottom line, as after a scroll, which is safe wherever
    // the cursor is.
    int pending = 0;
    if (::ioctl(tty_fd_, FIONREAD, &pending) != 0 || pending > 0) {
        screen_.set_cursor(static_cast<uint8_t>(rows() - 1), 0);
        return;
    }
    int row = 0, column = 0;
    if (ask_cursor_position(row, column)) {
        screen_.set_cursor(static_cast<uint8_t>((row > rows() ? rows() : row) - 1),
                           static_cast<uint8_t>((column > columns() ? columns() : column) - 1));
    }
}

bool Terminal::ask_cursor_position(int& row, int& column) {
    // The answer must come without echo and without a line end to wait for.
    termios saved{};
    const bool changed = set_quiet_mode(saved);
    // Keys that a user types between the look at the queue and the answer:
    // read one byte at a time, so that nothing behind the answer is taken,
    // and put back in order where the system lets a program do that.
    CursorReportReader reader;
    bool answered = false;
    if (write_all(display_fd_, "\x1b[6n", 4)) {
        using std::chrono::milliseconds;
        using std::chrono::steady_clock;
        const auto deadline = steady_clock::now() + milliseconds(kReportTimeLimitMs);
        while (!answered) {
            auto left = std::chrono::duration_cast<milliseconds>(deadline - steady_clock::now());
            if (left.count() <= 0) break;
            pollfd p{tty_fd_, POLLIN, 0};
            int ready = ::poll(&p, 1, static_cast<int>(left.count()));
            if (ready < 0 && errno == EINTR) continue;
            if (ready <= 0 || !(p.revents & POLLIN)) break;
            char b = 0;
            ssize_t n = ::read(tty_fd_, &b, 1);
            if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
            if (n <= 0) break;
            answered = reader.take(b);
        }
    }
    if (changed) set_mode(saved);
    for (char b : reader.typed()) {
        if (::ioctl(tty_fd_, TIOCSTI, &b) != 0) break;
    }
    if (const auto report = reader.report()) {
        row = report->row;
        column = report->column;
    }
    return answered;
}

void Terminal::release() {
    if (display_fd_ >= 0 && drawn_) {
        if (terminal_attribute_ != 7) {
            out_ += "\x1b[0m";
            terminal_attribute_ = 7;
        }
        if (stdout_terminal_) move_to(screen_.cursor_row(), screen_.cursor_column());
        // The shell writes its prompt where the cursor stands; DOS began a
        // new row for its own. Behind a break text without the exit prompt
        // the row is not done yet; and a fatal report or the exit prompt
        // ended on the window's last row leaves the cursor at the start of
        // that row (its line end does not scroll), where the prompt would
        // write over it.
        if (stdout_terminal_ && (screen_.cursor_column() != 0 || row_holds_text(screen_.cursor_row()))) {
            out_ += "\r\n";
            position_known_ = false;
        }
        if (!terminal_cursor_visible_) {
            out_ += "\x1b[?25h";
            terminal_cursor_visible_ = true;
        }
    }
    visible_ = true;
    cursor_moved_ = false;
    flush();
}

bool Terminal::row_holds_text(uint8_t row) const {
    if (row >= rows()) return false;
    for (uint8_t column = 0; column < columns(); ++column) {
        const uint8_t ch = screen_.at(row, column).ch;
        if (ch != ' ' && ch != 0) return true;
    }
    return false;
}

void Terminal::restore() {
    // The safety net for a way out that skipped the common exit: the user's
    // terminal is never left without echo, with colours or a hidden cursor.
    if (display_fd_ >= 0 && drawn_) {
        if (terminal_attribute_ != 7) out_ += "\x1b[0m";
        if (!terminal_cursor_visible_) out_ += "\x1b[?25h";
        terminal_attribute_ = 7;
        terminal_cursor_visible_ = true;
    }
    visible_ = false;  // no cursor move of its own
    flush();
    give_back();
}

// ---- the interfaces -------------------------------------------------------

uint8_t PosixDisplay::columns() { return terminal_.columns(); }
uint8_t PosixDisplay::rows() { return terminal_.rows(); }
void PosixDisplay::store(uint8_t row, uint8_t column, uint8_t ch, uint8_t attribute) {
    terminal_.store(row, column, ch, attribute);
}
void PosixDisplay::scroll_up(uint8_t top, uint8_t bottom, uint8_t count, uint8_t attribute) {
    terminal_.scroll_up(top, bottom, count, attribute);
}
void PosixDisplay::set_cursor(uint8_t row, uint8_t column) { terminal_.set_cursor(row, column); }
void PosixDisplay::cursor(uint8_t& row, uint8_t& column) { terminal_.cursor(row, column); }
CursorShape PosixDisplay::cursor_shape() { return terminal_.cursor_shape(); }
void PosixDisplay::set_cursor_shape(CursorShape shape) { terminal_.set_cursor_shape(shape); }
void PosixDisplay::set_cursor_visible(bool visible) { terminal_.set_cursor_visible(visible); }
void PosixDisplay::teletype(uint8_t byte) {
    terminal_.teletype(byte);
    terminal_.flush();
}
void PosixDisplay::reread_cursor() { terminal_.reread_cursor(); }
void PosixDisplay::release() { terminal_.release(); }


}  // namespace host::posix
