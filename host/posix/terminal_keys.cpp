// The terminal's keys: the strokes that its signals leave, the keys typed during a pause, the wait for a key.
#include "host/posix/key_signals.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include "host/posix/terminal.h"

namespace host::posix {

namespace {

// Strokes that signal handlers leave for the poll. The handlers block each
// other, so there is one writer at a time and the main flow is the only reader.
// A request to stop is kTerminate plus the number of the signal that asked.
enum StrokeCode : uint8_t { kCtrlBreak, kCtrlNumLock, kCtrlPrtSc, kTerminate };
static_assert(kTerminate + SIGTERM < 256 && kTerminate + SIGHUP < 256 && kTerminate + SIGINT < 256);

uint8_t terminate_code(int signal_number) { return static_cast<uint8_t>(kTerminate + signal_number); }

struct SignalRing {
    static constexpr unsigned kSize = 64;
    std::atomic<uint8_t> slots[kSize] = {};
    std::atomic<unsigned> head{0};
    std::atomic<unsigned> tail{0};
    std::atomic<bool> terminate{false};     // SIGTERM or SIGHUP seen
    std::atomic<bool> have_terminal{false}; // a Ctrl+C can come from a keyboard
    std::atomic<bool> echo_key{false};      // Ctrl+P seen
    // Up while the poll has something to look at: a stroke, or the
    // terminal's output to write out (see Keyboard::attention).
    std::atomic<bool> attention{true};
};
static_assert(std::atomic<unsigned>::is_always_lock_free && std::atomic<uint8_t>::is_always_lock_free &&
              std::atomic<bool>::is_always_lock_free);

SignalRing g_ring;

void push_stroke(uint8_t code) {
    unsigned head = g_ring.head.load(std::memory_order_relaxed);
    // A full ring drops the stroke: requests of one kind merge anyway.
    if (head - g_ring.tail.load(std::memory_order_acquire) >= SignalRing::kSize) return;
    g_ring.slots[head % SignalRing::kSize].store(code, std::memory_order_relaxed);
    // Both in one order with the poll's taking the flag down and looking at
    // the ring: a stroke it does not see leaves the flag up for the next.
    g_ring.head.store(head + 1);
    g_ring.attention.store(true);
}

}  // namespace

extern "C" void on_key_signal(int signal_number) {
    int saved_errno = errno;
    switch (signal_number) {
    case SIGINT:
        // Ctrl+C on the keyboard; without a terminal it can only be a kill.
        push_stroke(g_ring.have_terminal.load(std::memory_order_relaxed) ? uint8_t{kCtrlBreak} : terminate_code(SIGINT));
        break;
    case SIGQUIT: push_stroke(kCtrlNumLock); break;
    case SIGTSTP:
        g_ring.echo_key.store(true, std::memory_order_relaxed);
        push_stroke(kCtrlPrtSc);
        break;
    default:
        g_ring.terminate.store(true, std::memory_order_relaxed);
        push_stroke(terminate_code(signal_number));
        break;
    }
    errno = saved_errno;
}

void set_keys_from_terminal(bool have_terminal) { g_ring.have_terminal.store(have_terminal); }

namespace {

KeyStroke stroke_of(uint8_t code) {
    using Key = KeyStroke::Key;
    switch (code) {
    case kCtrlBreak: return KeyStroke{Key::break_key, true, false};
    case kCtrlNumLock: return KeyStroke{Key::num_lock, true, false};
    case kCtrlPrtSc: return KeyStroke{Key::prt_sc, true, false};
    default: return KeyStroke{Key::terminate, false, false, code - kTerminate};
    }
}

}  // namespace

bool Terminal::stroke_waiting() {
    g_ring.attention.store(false);
    if (!out_.empty() || cursor_moved_) flush();
    if (paused_) read_typed_keys();
    bool waiting = g_ring.head.load() != g_ring.tail.load(std::memory_order_relaxed) || !typed_.empty();
    // A pause reads the terminal at every poll.
    if (waiting || paused_) g_ring.attention.store(true);
    return waiting;
}

const std::atomic<bool>* Terminal::key_attention() const { return &g_ring.attention; }

void Terminal::output_waits() { g_ring.attention.store(true, std::memory_order_relaxed); }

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
        // A terminal gone from under the program: what a hangup says.
        push_stroke(terminate_code(SIGHUP));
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
    const bool changed = !watch_mode_ && set_quiet_mode(saved);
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


void PosixKeyboard::install() { terminal_.install_watch(); }
void PosixKeyboard::remove() { terminal_.remove_watch(); }
bool PosixKeyboard::stroke_waiting() { return terminal_.stroke_waiting(); }
const std::atomic<bool>* PosixKeyboard::attention() { return terminal_.key_attention(); }
std::optional<KeyStroke> PosixKeyboard::next_stroke() { return terminal_.next_stroke(); }
void PosixKeyboard::set_paused(bool paused) { terminal_.set_paused(paused); }

}  // namespace host::posix
