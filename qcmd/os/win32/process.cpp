// qcmd's process on Windows: the break key's lock, the processors of the affinity mask.
#include "qcmd/os/process.h"

#include <windows.h>
#include <algorithm>
#include <bitset>
#include <mutex>
#include <thread>

namespace qcmd::process {

namespace {

// The break key's handler runs on a thread of its own, which Windows starts
// for the event; it takes this lock before it writes and never gives it back.
std::mutex& ending_lock() {
    static std::mutex lock;
    return lock;
}

}  // namespace

// Windows sends no SIGTERM or SIGHUP to a console program; the break key's
// handler calls the function itself.
void call_before_ending(void (*)()) {}

void hold_ending() { ending_lock().lock(); }

void release_ending() { ending_lock().unlock(); }

// Console events reach a thread of their own, never these.
void start_threads(const std::function<void()>& start) { start(); }

unsigned available_processors() {
    DWORD_PTR process_mask = 0;
    DWORD_PTR system_mask = 0;
    if (::GetProcessAffinityMask(::GetCurrentProcess(), &process_mask, &system_mask) && process_mask != 0)
        return static_cast<unsigned>(std::bitset<sizeof(DWORD_PTR) * 8>(process_mask).count());
    return std::max(1u, std::thread::hardware_concurrency());
}

// Not told here: a thread's handle would have to be opened and kept.
ThreadClock ThreadClock::of_this_thread() { return {}; }

std::int64_t ThreadClock::nanoseconds() const { return -1; }

// Handles belong to the process; there is no table of a thread's own.
bool own_descriptor_table() { return false; }

void own_credentials() {}

// A directory is read by name here, holding no descriptor.
std::size_t descriptor_limit() { return static_cast<std::size_t>(-1); }

// Windows sets no limit on a process's data.
unsigned threads_within_data_limit(unsigned threads, std::size_t, std::size_t) { return threads; }

// Windows is not asked: the pipeline keeps to worker_threads there.
unsigned idle_processors(unsigned) { return 0; }

}  // namespace qcmd::process
