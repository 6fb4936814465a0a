// qcmd's process: what ends it from outside, and the processors it may use; a POSIX and a Windows part.
#pragma once

#include <cstddef>
#include <cstdint>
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

// One short pause of a thread that looks for work before it sleeps: the
// processor's hint for such a loop, some tens of nanoseconds.
inline void pause_briefly() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    asm volatile("yield");
#endif
}

// How many threads to start beside the main thread, which works too, for
// work whose results go out in order. Up to 8 processors, one for each but
// the main thread's; beyond, one for every third more: on 15 processors
// with other work running, 14 threads took 2 to 7 times as long as 8 to 10,
// since each one that the system holds back stops the results after its own.
inline unsigned worker_threads(unsigned processors) {
    if (processors <= 8) return processors - 1;
    return 7 + (processors - 8) / 3;
}

// Of `processors`, those that no other work of the system waits for just
// now (on Linux from /proc/stat's running count, the calling thread aside);
// 0 where the system does not say.
unsigned idle_processors(unsigned processors);

// The search pipeline's threads: as worker_threads, and beyond 8 processors,
// when that many stand idle as it starts, one for each processor but two
// (the main thread's, and one left to the rest of the system) up to 15,
// then one for two of every three more. On 15 idle processors 11 threads
// took 0.87 times as long as 9 on a million small files, with 6 of them
// busy 1.23 times as long; once each thread closed its files a few dozen at
// a time, 13 took 0.95 to 0.97 times as long as 11 on a copy of
// /usr/include (the same on a million small files), and 14 took 1.06 to
// 1.09 times as long as 13.
inline unsigned search_threads(unsigned processors, unsigned idle) {
    auto threads = worker_threads(processors);
    if (processors <= 8) return threads;
    unsigned more = processors <= 15 ? processors - 2 : 13 + (processors - 15) * 2 / 3;
    return idle > more ? more : threads;
}

// The processor time of one thread, read from another: a clock that stands
// still while the thread has work tells that the system holds it back.
struct ThreadClock {
    std::int64_t id{-1};

    // The calling thread's, valid for as long as the thread runs.
    static ThreadClock of_this_thread();
    // The thread's processor time so far, in nanoseconds; -1 where it cannot
    // be told.
    std::int64_t nanoseconds() const;
};

// Gives the calling thread a descriptor table of its own, holding standard
// input, output and error only: its opens and closes then take no lock that
// the other threads take. The thread must not use a descriptor opened
// elsewhere, nor hand one on. Nothing where the system has no such tables.
// Whether the thread has one now.
bool own_descriptor_table();

// Gives the calling thread a copy of the process's credentials of its own,
// the same in every respect: each file opened counts a reference on them
// while it is open, and with one copy for all the threads that count is a
// write that each open and close waits for. Nothing where the system has
// no such copies, or refuses.
void own_credentials();

// How many descriptors this process may have open at once; very many where
// the system sets no limit, or none that counts directories read.
std::size_t descriptor_limit();

// Of `threads` wanted, as many as a limit on the process's data (ulimit -d)
// leaves room for in half of it, the other half the main thread's: each
// takes its stack and its malloc arena, which the limit counts, and
// `bytes_a_thread` of its own; `shared` is what they hold together. Under a
// tight limit the threads took it all, and the work stopped for want of
// memory where the main thread alone would have done it.
unsigned threads_within_data_limit(unsigned threads, std::size_t bytes_a_thread, std::size_t shared = 0);

}  // namespace qcmd::process
