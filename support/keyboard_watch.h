// The keyboard watch and the user-break poll: Ctrl+Break, pause and the
// printer echo key.
#pragma once

#include <atomic>
#include <cstdint>

#include "host/dos.h"

namespace support {

class Console;

class KeyboardWatch {
public:
    KeyboardWatch(host::Dos& dos, Console& console);

    void arm();        // start-up: from now on the poll takes requests
    // Returns only if no break is pending. Made before every elementary
    // operation, so the usual case (nothing recorded, nothing waiting) is one
    // look at the keyboard and no more.
    void poll() {
        if (!armed_) return;
        if (installed_ && !request_pending_ && !poll_paused_ && !break_pending_) {
            if (attention_ && !attention_->load(std::memory_order_acquire)) return;
            if (!dos_.keyboard.stroke_waiting()) return;
            take_keys(true);
            return;
        }
        take_keys(false);
    }
    void give_back();  // around the interpreter call and at exit
    void take_over();
    // A break that came from elsewhere (the interpreter was ended by one):
    // taken at the next poll like a key's.
    void request_break() { record(break_request_); }

    // The watch's table for one key (exposed for tests).
    void key(const host::KeyStroke& stroke);

private:
    void record(uint8_t& request);
    // The poll beyond its usual case; waiting tells that the keyboard has
    // already been looked at and had a stroke.
    void take_keys(bool waiting);
    void take_requests();
    void set_paused(bool paused);
    [[noreturn]] void user_break();

    host::Dos& dos_;
    Console& console_;
    const std::atomic<bool>* attention_;
    bool armed_ = false;
    bool installed_ = false;
    bool watch_paused_ = false;
    bool poll_paused_ = false;
    bool break_pending_ = false;
    uint8_t break_request_ = 0;
    uint8_t pause_request_ = 0;
    uint8_t echo_request_ = 0;
    uint8_t request_pending_ = 0;
    int stop_signal_ = 0;  // the signal of a request to stop, for the exit status
};

}  // namespace support
