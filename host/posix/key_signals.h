// The handler by which the terminal's signals become strokes for the keyboard poll.
#pragma once

namespace host::posix {

// Leaves the stroke that the signal stands for; only sets flags, so that it
// is safe in a signal handler.
extern "C" void on_key_signal(int signal_number);

// Whether a keyboard is there at all: without one, a SIGINT can only be a
// request to stop sent by another process.
void set_keys_from_terminal(bool have_terminal);

}  // namespace host::posix
