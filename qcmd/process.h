// qcmd's process: what ends it from outside, and the processors it may use; a POSIX and a Windows part.
#pragma once

#include <cstddef>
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

// Gives the calling thread a descriptor table of its own, holding standard
// input, output and error only: its opens and closes then take no lock that
// the other threads take. The thread must not use a descriptor opened
// elsewhere, nor hand one on. Nothing where the system has no such tables.
void own_descriptor_table();

// How many descriptors this process may have open at once; very many where
// the system sets no limit, or none that counts directories read.
std::size_t descriptor_limit();

}  // namespace qcmd::process
