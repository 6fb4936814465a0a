// The terminal as the PC display and keyboard: drawing, the text window, keys and settings.
#include "host/posix/terminal.h"

#include <atomic>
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

#include "host/posix/cp437.h"

namespace host::posix {

namespace {

// The signals that the program takes over; SIGPIPE and SIGXFSZ are ignored (a
// write that cannot be made is then answered: a lost console byte, or a full
// disk past the file-size limit), and so are SIGTTIN and SIGTTOU (a program
// whose terminal another group has taken is never stopped by it: it looks
// before it touches the terminal, and a read then fails instead); the others
// only leave a stroke for the next poll.
constexpr int kSignals[] = {SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGTSTP, SIGPIPE, SIGXFSZ, SIGTTIN, SIGTTOU};

bool ignored_signal(int signal_number) {
    return signal_number == SIGPIPE || signal_number == SIGXFSZ || signal_number == SIGTTIN ||
           signal_number == SIGTTOU;
}
constexpr std::size_t kSignalCount = sizeof kSignals / sizeof kSignals[0];
static_assert(kSignalCount == kTakenSignals, "one saved action a signal");

// Strokes that signal handlers leave for the poll. The handlers block each
// other, so there is one writer at a time and the main flow is the only reader.
enum StrokeCode : uint8_t { kCtrlBreak, kCtrlNumLock, kCtrlPrtSc, kTerminate };

struct SignalRing {
    static constexpr unsigned kSize = 64;
    std::atomic<uint8_t> slots[kSize] = {};
    std::atomic<unsigned> head{0};
    std::atomic<unsigned> tail{0};
    std::atomic<bool> terminate{false};     // SIGTERM or SIGHUP seen
    std::atomic<bool> have_terminal{false}; // a Ctrl+C can come from a keyboard
    std::atomic<bool> echo_key{false};      // Ctrl+P seen
};
static_assert(std::atomic<unsigned>::is_always_lock_free && std::atomic<uint8_t>::is_always_lock_free &&
              std::atomic<bool>::is_always_lock_free);

SignalRing g_ring;

void push_stroke(uint8_t code) {
    unsigned head = g_ring.head.load(std::memory_order_relaxed);
    // A full ring drops the stroke: requests of one kind merge anyway.
    if (head - g_ring.tail.load(std::memory_order_acquire) >= SignalRing::kSize) return;
    g_ring.slots[head % SignalRing::kSize].store(code, std::memory_order_relaxed);
    g_ring.head.store(head + 1, std::memory_order_release);
}

extern "C" void on_signal(int signal_number) {
    int saved_errno = errno;
    switch (signal_number) {
    case SIGINT:
        // Ctrl+C on the keyboard; without a terminal it can only be a kill.
        push_stroke(g_ring.have_terminal.load(std::memory_order_relaxed) ? kCtrlBreak : kTerminate);
        break;
    case SIGQUIT: push_stroke(kCtrlNumLock); break;
    case SIGTSTP:
        g_ring.echo_key.store(true, std::memory_order_relaxed);
        push_stroke(kCtrlPrtSc);
        break;
    default:
        g_ring.terminate.store(true, std::memory_order_relaxed);
        push_stroke(kTerminate);
        break;
    }
    errno = saved_errno;
}

KeyStroke stroke_of(uint8_t code) {
    using Key = KeyStroke::Key;
    switch (code) {
    case kCtrlBreak: return KeyStroke{Key::break_key, true, false};
    case kCtrlNumLock: return KeyStroke{Key::num_lock, true, false};
    case kCtrlPrtSc: return KeyStroke{Key::prt_sc, true, false};
    default: return KeyStroke{Key::terminate, false, false};
    }
}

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
    g_ring.have_terminal.store(tty_fd_ >= 0);

    winsize size{};
    if (display_fd_ >= 0 && ::ioctl(display_fd_, TIOCGWINSZ, &size) == 0) {
        columns_ = clamp_size(size.ws_col, 80);
        rows_ = clamp_size(size.ws_row, 25);
    }
    cells_.assign(static_cast<std::size_t>(columns_) * rows_, Cell{});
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
    if (column >= columns_) column = columns_ - 1;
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

void Terminal::draw(uint8_t row, uint8_t column, uint8_t ch, uint8_t attribute) {
    cell(row, column) = Cell{ch, attribute};
    if (display_fd_ < 0) return;
    drawn_ = true;
    move_to(row, column);
    use_attribute(attribute);
    append_cp437_glyph(out_, ch);
    // In the last column the terminal holds the cursor back to wrap on the
    // next glyph: only an explicit move says where it is then.
    if (++terminal_column_ >= columns_) position_known_ = false;
    cursor_moved_ = true;
}

void Terminal::store(uint8_t row, uint8_t column, uint8_t ch, uint8_t attribute) {
    if (row >= rows_ || column >= columns_) return;
    draw(row, column, ch, attribute);
}

void Terminal::scroll_up(uint8_t top, uint8_t bottom, uint8_t count, uint8_t attribute) {
    if (bottom >= rows_) bottom = static_cast<uint8_t>(rows_ - 1);
    if (top > bottom) return;
    const int height = bottom - top + 1;
    const int n = (count == 0 || count >= height) ? height : count;
    for (int r = top; r <= bottom; ++r)
        for (int c = 0; c < columns_; ++c)
            cells_[static_cast<std::size_t>(r) * columns_ + c] =
                r + n <= bottom ? cells_[static_cast<std::size_t>(r + n) * columns_ + c] : Cell{' ', attribute};
    if (display_fd_ < 0) return;
    drawn_ = true;
    use_attribute(attribute);
    if (n == height) {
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
        for (int i = 0; i < n; ++i) out_ += "\x1b" "D";
        out_ += "\x1b[r";
        position_known_ = false;
    }
    cursor_moved_ = true;
}

void Terminal::set_cursor(uint8_t row, uint8_t column) {
    cursor_row_ = row < rows_ ? row : static_cast<uint8_t>(rows_ - 1);
    cursor_column_ = column <= columns_ ? column : columns_;
    cursor_moved_ = true;
}

void Terminal::cursor(uint8_t& row, uint8_t& column) const {
    row = cursor_row_;
    column = cursor_column_;
}

void Terminal::set_cursor_visible(bool visible) {
    visible_ = visible;
    if (!visible && terminal_cursor_visible_ && display_fd_ >= 0) {
        out_ += "\x1b[?25l";
        terminal_cursor_visible_ = false;
        drawn_ = true;
    }
    if (visible) cursor_moved_ = true;
}

void Terminal::show_cursor_if_wanted() {
    if (!cursor_moved_) return;
    cursor_moved_ = false;
    if (!visible_ || display_fd_ < 0) return;
    move_to(cursor_row_, cursor_column_);
    if (!terminal_cursor_visible_) {
        out_ += "\x1b[?25h";
        terminal_cursor_visible_ = true;
    }
}

void Terminal::line_feed() {
    if (cursor_row_ + 1 < rows_)
        ++cursor_row_;
    else
        scroll_up(0, static_cast<uint8_t>(rows_ - 1), 1, 7);
}

void Terminal::teletype(uint8_t byte) {
    switch (byte) {
    case 7:
        if (display_fd_ >= 0) out_.push_back('\a');
        return;
    case 8:
        if (cursor_column_ > 0) --cursor_column_;
        break;
    case 10: line_feed(); break;
    case 13: cursor_column_ = 0; break;
    default:
        // Behind a full row the next glyph begins a new one.
        if (cursor_column_ >= columns_) {
            cursor_column_ = 0;
            line_feed();
        }
        draw(cursor_row_, cursor_column_, byte, cell(cursor_row_, cursor_column_).attribute);
        if (++cursor_column_ >= columns_) {
            cursor_column_ = 0;
            line_feed();
        }
        break;
    }
    cursor_moved_ = true;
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
    if (display_fd_ < 0 || !owns_terminal()) return;
    // Keys typed meanwhile stand before any answer in the input queue, and
    // they are the shell's: with input pending nothing is asked, and output
    // goes on on the bottom line, as after a scroll, which is safe wherever
    // the cursor is.
    int pending = 0;
    if (::ioctl(tty_fd_, FIONREAD, &pending) != 0 || pending > 0) {
        cursor_row_ = static_cast<uint8_t>(rows_ - 1);
        cursor_column_ = 0;
        return;
    }
    int row = 0, column = 0;
    if (ask_cursor_position(row, column)) {
        cursor_row_ = static_cast<uint8_t>((row > rows_ ? rows_ : row) - 1);
        cursor_column_ = static_cast<uint8_t>((column > columns_ ? columns_ : column) - 1);
    }
}

bool Terminal::ask_cursor_position(int& row, int& column) {
    // The answer must come without echo and without a line end to wait for.
    termios saved{};
    bool changed = false;
    if (::tcgetattr(tty_fd_, &saved) == 0 && (saved.c_lflag & (ICANON | ECHO))) {
        termios quiet = saved;
        quiet.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
        quiet.c_cc[VMIN] = 1;
        quiet.c_cc[VTIME] = 0;
        changed = set_mode(quiet);
    }
    bool answered = false;
    // Keys that a user types between the look at the queue and the answer:
    // read one byte at a time, so that nothing behind the answer is taken,
    // and put back in order where the system lets a program do that.
    std::string stray;
    if (write_all(display_fd_, "\x1b[6n", 4)) {
        // ESC [ row ; column R
        enum { kIdle, kEscape, kRow, kColumn } state = kIdle;
        std::string candidate;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kReportTimeLimitMs);
        while (!answered) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) break;
            pollfd p{tty_fd_, POLLIN, 0};
            int ready = ::poll(&p, 1, static_cast<int>(left.count()));
            if (ready < 0 && errno == EINTR) continue;
            if (ready <= 0 || !(p.revents & POLLIN)) break;
            char b = 0;
            ssize_t n = ::read(tty_fd_, &b, 1);
            if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
            if (n <= 0) break;
            candidate.push_back(b);
            bool part = true;
            switch (state) {
            case kIdle: part = b == '\x1b'; if (part) state = kEscape; break;
            case kEscape:
                part = b == '[';
                state = part ? kRow : kIdle;
                row = 0;
                break;
            case kRow:
                if (b >= '0' && b <= '9' && row < 10000) row = row * 10 + (b - '0');
                else if (b == ';') state = kColumn;
                else part = false;
                column = 0;
                break;
            case kColumn:
                if (b >= '0' && b <= '9' && column < 10000) column = column * 10 + (b - '0');
                else if (b == 'R' && row > 0 && column > 0) answered = true;
                else part = false;
                break;
            }
            if (!part) {
                // Not the answer after all: those bytes were typed.
                stray += candidate;
                candidate.clear();
                state = kIdle;
            }
        }
        if (!answered) stray += candidate;
    }
    if (changed) set_mode(saved);
    for (char b : stray) {
        if (::ioctl(tty_fd_, TIOCSTI, &b) != 0) break;
    }
    return answered;
}

void Terminal::release() {
    if (display_fd_ >= 0 && drawn_) {
        if (terminal_attribute_ != 7) {
            out_ += "\x1b[0m";
            terminal_attribute_ = 7;
        }
        move_to(cursor_row_, cursor_column_);
        // The shell writes its prompt where the cursor stands; DOS began a
        // new row for its own. Behind a break text without the exit prompt
        // the row is not done yet.
        if (cursor_column_ != 0) {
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

// ---- keyboard and settings ------------------------------------------------

bool Terminal::owns_terminal() const {
    return tty_fd_ >= 0 && ::tcgetpgrp(tty_fd_) == ::getpgrp();
}

bool Terminal::set_mode(const termios& mode) {
    // The settings of a terminal that another group has taken (the shell,
    // after the program's parent was killed) are that group's now.
    if (!owns_terminal()) return false;
    // TCSANOW: what the user has typed ahead stays for whoever reads next.
    while (::tcsetattr(tty_fd_, TCSANOW, &mode) != 0) {
        if (errno != EINTR) return false;
    }
    return true;
}

void Terminal::install_watch() {
    if (tty_fd_ < 0 || watch_mode_) return;
    if (!have_found_mode_) {
        if (::tcgetattr(tty_fd_, &found_mode_) != 0) return;
        have_found_mode_ = true;
    }
    termios mode = found_mode_;
    // No line editing and no echo, so that keys typed ahead wait unseen for
    // the shell; Ctrl+C, Ctrl+S and Ctrl+P become signals; no flow control,
    // and no flushing of the queues on those keys.
    mode.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO | ECHONL));
    mode.c_lflag |= ISIG | NOFLSH;
    mode.c_iflag &= static_cast<tcflag_t>(~IXON);
    mode.c_cc[VMIN] = 1;
    mode.c_cc[VTIME] = 0;
    mode.c_cc[VINTR] = 0x03;
    mode.c_cc[VQUIT] = 0x13;
    mode.c_cc[VSUSP] = 0x10;
#ifdef VDSUSP
    mode.c_cc[VDSUSP] = _POSIX_VDISABLE;
#endif
#ifdef VSTATUS
    mode.c_cc[VSTATUS] = _POSIX_VDISABLE;
#endif
    if (set_mode(mode)) watch_mode_ = true;
}

void Terminal::remove_watch() {
    flush();
    paused_ = false;
    typed_.clear();
    if (!watch_mode_) return;
    watch_mode_ = false;
    set_mode(found_mode_);
}

bool Terminal::stroke_waiting() {
    if (!out_.empty() || cursor_moved_) flush();
    if (paused_) read_typed_keys();
    return g_ring.head.load(std::memory_order_acquire) != g_ring.tail.load(std::memory_order_relaxed) ||
           !typed_.empty();
}

void Terminal::read_typed_keys() {
    if (tty_fd_ < 0 || !watch_mode_) return;
    // A pause whose terminal has hung up, gone away or been taken by another
    // group can never see its key: it ends as a request to stop does.
    bool lost = !owns_terminal();
    if (!lost) {
        pollfd p{tty_fd_, POLLIN, 0};
        int ready = ::poll(&p, 1, 0);
        if (ready < 0 && errno != EINTR) lost = true;
        if (ready > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL))) lost = true;
        if (!lost && ready > 0 && (p.revents & POLLIN)) {
            uint8_t buffer[64];
            ssize_t n = ::read(tty_fd_, buffer, sizeof buffer);
            if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) lost = true;
            for (ssize_t i = 0; i < n; ++i) typed_.push_back(buffer[i]);
        }
    }
    if (lost && !terminal_lost_) {
        terminal_lost_ = true;
        push_stroke(kTerminate);
    }
}

std::optional<KeyStroke> Terminal::next_stroke() {
    unsigned tail = g_ring.tail.load(std::memory_order_relaxed);
    if (tail != g_ring.head.load(std::memory_order_acquire)) {
        uint8_t code = g_ring.slots[tail % SignalRing::kSize].load(std::memory_order_relaxed);
        g_ring.tail.store(tail + 1, std::memory_order_release);
        return stroke_of(code);
    }
    if (!typed_.empty()) {
        typed_.pop_front();
        return KeyStroke{KeyStroke::Key::other, false, false};
    }
    return std::nullopt;
}

void Terminal::set_paused(bool paused) {
    paused_ = paused;
    if (!paused) typed_.clear();
    flush();
}

void Terminal::take_over() {
    if (taken_over_) return;
    flush();
    have_found_mode_ = tty_fd_ >= 0 && ::tcgetattr(tty_fd_, &found_mode_) == 0;
    struct sigaction action {};
    action.sa_handler = on_signal;
    sigemptyset(&action.sa_mask);
    for (int s : kSignals) sigaddset(&action.sa_mask, s);
    // Restarted calls: a key request never breaks a read or a write.
    action.sa_flags = SA_RESTART;
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    for (std::size_t i = 0; i < kSignalCount; ++i) {
        const int signal_number = kSignals[i];
        // A handler kept over the interpreter call is ours, not one found.
        if (handler_installed_[i]) continue;
        ::sigaction(signal_number, nullptr, &found_actions_[i]);
        // A hangup or stop request that the user had ignored (nohup) stays so.
        if ((signal_number == SIGHUP || signal_number == SIGTERM) && found_actions_[i].sa_handler == SIG_IGN)
            continue;
        ::sigaction(signal_number, ignored_signal(signal_number) ? &ignore : &action, nullptr);
        handler_installed_[i] = true;
    }
    taken_over_ = true;
}

void Terminal::give_back() {
    flush();
    if (watch_mode_) remove_watch();
    if (taken_over_ && have_found_mode_) set_mode(found_mode_);
    taken_over_ = false;
    for (std::size_t i = 0; i < kSignalCount; ++i) {
        // A request to stop keeps its handler for the life of the process:
        // one that comes while the interpreter runs is still a break once it
        // has ended, and one that comes after the exit has given everything
        // back must not end the process with another exit code. Keeping it
        // changes nothing for the interpreter: a caught signal is the default
        // in a new program (and one found ignored was never taken over).
        bool keep = kSignals[i] == SIGTERM || kSignals[i] == SIGHUP;
        if (!handler_installed_[i] || keep) continue;
        ::sigaction(kSignals[i], &found_actions_[i], nullptr);
        handler_installed_[i] = false;
    }
}

void Terminal::flush_keyboard() {
    // Only the keys the program itself has read: what waits in the
    // terminal's queue was typed ahead for the shell.
    typed_.clear();
}

void Terminal::wait_key() {
    flush();
    if (tty_fd_ < 0 || !owns_terminal()) return;
    // The prompt wants a key pressed after it has been shown.
    ::tcflush(tty_fd_, TCIFLUSH);
    // One key without echo, also when the watch's mode is not in force.
    termios saved{};
    bool changed = false;
    if (!watch_mode_ && ::tcgetattr(tty_fd_, &saved) == 0 && (saved.c_lflag & (ICANON | ECHO))) {
        termios quiet = saved;
        quiet.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
        quiet.c_cc[VMIN] = 1;
        quiet.c_cc[VTIME] = 0;
        changed = set_mode(quiet);
    }
    // Ctrl+C and Ctrl+S only leave strokes behind and do not end the wait;
    // Ctrl+P leaves its echo request and ends it, as a key passed on would;
    // so does a request to stop (SIGTERM, SIGHUP) and a terminal that another
    // group has taken. The time limit of each look covers a signal that
    // comes just before it.
    g_ring.terminate.store(false);
    g_ring.echo_key.store(false);
    for (;;) {
        if (g_ring.terminate.load() || g_ring.echo_key.load() || !owns_terminal()) break;
        pollfd p{tty_fd_, POLLIN, 0};
        int ready = ::poll(&p, 1, 250);
        if (ready < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (ready == 0) continue;
        if (p.revents & POLLIN) {
            uint8_t byte = 0;
            ssize_t n = ::read(tty_fd_, &byte, 1);
            if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
            break;
        }
        break;  // hung up or gone
    }
    if (changed) set_mode(saved);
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

Terminal* make_terminal() { return new Terminal(); }
void destroy_terminal(Terminal* terminal) { delete terminal; }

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

void PosixKeyboard::install() { terminal_.install_watch(); }
void PosixKeyboard::remove() { terminal_.remove_watch(); }
bool PosixKeyboard::stroke_waiting() { return terminal_.stroke_waiting(); }
std::optional<KeyStroke> PosixKeyboard::next_stroke() { return terminal_.next_stroke(); }
void PosixKeyboard::set_paused(bool paused) { terminal_.set_paused(paused); }

}  // namespace host::posix
