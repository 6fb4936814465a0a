// qcmd's process: what ends it from outside, and the processors it may use; a POSIX and a Windows part.
#pragma once

#include <functional>

namespace qcmd::process {

// What ends the process from outside: SIGINT, SIGTERM, SIGHUP and SIGPIPE
// (a reader gone from a pipe) on POSIX, the break keys on Windows.
//
// Where those signals have their default action, `before_ending` runs first
// and the process then ends as before; a second one meanwhile ends it at
// once. The Windows break key calls it itself. Runs in a signal handler.
void call_before_ending(void (*before_ending)());
// Between the two, an ending waits; the pair is not nested.
void hold_ending();
void release_ending();

// Threads started by `start` take no signal: a break is handled by the
// thread that called this.
void start_threads(const std::function<void()>& start);

// The processors this process may run on, at least 1.
unsigned available_processors();

}  // namespace qcmd::process
