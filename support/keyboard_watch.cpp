// The keyboard watch's table of keys and the user-break poll.
#include "support/keyboard_watch.h"

#include <chrono>
#include <thread>
#include <utility>

#include "support/console.h"
#include "support/errors.h"

namespace support {

namespace {

// How long a paused step naps between looks at the keyboard: short enough
// that a key ends the pause at once, long enough not to burn a processor.
constexpr auto kPausedNap = std::chrono::milliseconds(2);

}  // namespace

KeyboardWatch::KeyboardWatch(host::Dos& dos, Console& console)
    : dos_(dos), console_(console), attention_(dos.keyboard.attention()) {}

void KeyboardWatch::arm() { armed_ = true; }

void KeyboardWatch::give_back() {
    if (!installed_) return;
    dos_.keyboard.remove();
    installed_ = false;
}

void KeyboardWatch::take_over() {
    if (!armed_ || installed_) return;
    dos_.keyboard.install();
    installed_ = true;
}

void KeyboardWatch::record(uint8_t& request) {
    request = 1;
    request_pending_ = 1;
}

void KeyboardWatch::key(const host::KeyStroke& stroke) {
    using Key = host::KeyStroke::Key;
    // Ctrl+PrtSc asks for the echo and then goes on through the table like
    // any other key (so it ends a pause too).
    if (stroke.key == Key::prt_sc && stroke.ctrl) record(echo_request_);

    switch (stroke.key) {
    case Key::terminate:
        // The host was told to stop: a break, paused or not. The first
        // signal that asked is the one the exit status names.
        if (stop_signal_ == 0) stop_signal_ = stroke.signal;
        record(break_request_);
        return;
    case Key::break_key:
        if (stroke.ctrl) {
            // Ctrl+Alt+Break is swallowed: there is no network to pass it to.
            if (stroke.alt) return;
            record(watch_paused_ ? pause_request_ : break_request_);
            return;
        }
        // Break alone is ScrollLock.
        return;
    case Key::num_lock:
        if (stroke.ctrl) {
            if (!stroke.alt && !watch_paused_) record(pause_request_);
            return;
        }
        return;
    case Key::modifier:
    case Key::lock_or_alt:
        // Passed on or swallowed, but never the end of a pause.
        return;
    case Key::prt_sc:
    case Key::other:
        if (watch_paused_) record(pause_request_);
        return;
    }
}

void KeyboardWatch::set_paused(bool paused) {
    watch_paused_ = paused;
    poll_paused_ = paused;
    dos_.keyboard.set_paused(paused);
}

void KeyboardWatch::take_requests() {
    // Every request recorded since the last look is taken, in the order echo,
    // pause, break: a break that came together with another request is not
    // left waiting for the next key.
    while (std::exchange(request_pending_, 0)) {
        bool took = false;
        if (std::exchange(echo_request_, 0)) {
            console_.switch_printer_echo();
            took = true;
        }
        if (std::exchange(pause_request_, 0)) {
            set_paused(!poll_paused_);
            took = true;
        }
        if (std::exchange(break_request_, 0)) {
            break_pending_ = true;
            if (poll_paused_) set_paused(false);
            took = true;
        }
        if (!took) break;
    }
}

void KeyboardWatch::take_keys(bool waiting) {
    if (!installed_) {
        dos_.keyboard.install();
        installed_ = true;
    }
    host::Keyboard& keyboard = dos_.keyboard;
    for (bool looked = waiting;; looked = false) {
        if (looked || keyboard.stroke_waiting()) {
            while (auto stroke = keyboard.next_stroke()) key(*stroke);
        }
        take_requests();
        if (!poll_paused_) break;
        std::this_thread::sleep_for(kPausedNap);
    }
    if (break_pending_) {
        break_pending_ = false;
        user_break();
    }
}

void KeyboardWatch::user_break() {
    host::System& system = dos_.system;
    system.flush_keyboard();
    for (char c : message_text(errcode::kUserBreak)) system.direct_output(static_cast<uint8_t>(c));
    // The exit places the cursor where the console thinks it is: behind the
    // break text, not behind "Found".
    console_.follow_direct_output();
    throw BreakTaken{stop_signal_};
}

}  // namespace support
