// qcmd's process on POSIX: signal masks and handlers, the affinity mask, the workers' stacks and arenas.
#include "qcmd/os/process.h"

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>
#if defined(__linux__)
#include <linux/close_range.h>
#include <sys/prctl.h>
#endif
#if defined(__GLIBC__)
#include <malloc.h>
#endif
#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace qcmd::process {

namespace {

// SIGPIPE too: a reader that went away ends qcmd as quietly as before, but
// not before the results finished so far are in their files.
constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};

void (*volatile run_before_ending)() = nullptr;

#if defined(__GLIBC__)
// The stack of a search's or a walk's thread: far more than they use.
constexpr std::size_t kWorkerStack = 1024 * 1024;
constexpr int kArenaPadding = 512 * 1024;
#endif

// The mask before hold_ending, for release_ending.
thread_local sigset_t mask_before_hold;

sigset_t ending_signal_set() {
    sigset_t set;
    sigemptyset(&set);
    for (int signal : kEndingSignals) sigaddset(&set, signal);
    return set;
}

extern "C" void run_and_end(int signal) {
    // A second signal, while the bytes go out, ends the process at once.
    for (int ending : kEndingSignals) std::signal(ending, SIG_DFL);
    if (auto before = run_before_ending) before();
    std::raise(signal);
}

}  // namespace

void call_before_ending(void (*before_ending)()) {
    run_before_ending = before_ending;
    for (int signal : kEndingSignals) {
        struct sigaction current {};
        if (::sigaction(signal, nullptr, &current) != 0 || current.sa_handler != SIG_DFL) continue;
        struct sigaction action {};
        action.sa_handler = run_and_end;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART | SA_NODEFER;
        ::sigaction(signal, &action, nullptr);
    }
}

void hold_ending() {
    auto signals = ending_signal_set();
    ::pthread_sigmask(SIG_BLOCK, &signals, &mask_before_hold);
}

void release_ending() { ::pthread_sigmask(SIG_SETMASK, &mask_before_hold, nullptr); }

void start_threads(const std::function<void()>& start) {
#if defined(__GLIBC__)
    // The workers need little stack. glibc gives each one the stack limit's
    // size (8 MiB) and at its end hands back what it did not use: eleven
    // threads took 0.45 ms to end, against 0.25 ms with 1 MiB stacks.
    [[maybe_unused]] static const bool sized = [] {
        pthread_attr_t attributes;
        if (::pthread_getattr_default_np(&attributes) != 0) return false;
        std::size_t size = 0;
        bool done = ::pthread_attr_getstacksize(&attributes, &size) == 0 &&
                    (size <= kWorkerStack || (::pthread_attr_setstacksize(&attributes, kWorkerStack) == 0 &&
                                              ::pthread_setattr_default_np(&attributes) == 0));
        ::pthread_attr_destroy(&attributes);
        return done;
    }();
    // A thread's first allocation makes its malloc arena, as large as the
    // padding (128 KiB by default): a search thread's 256 KiB read buffer
    // then got a mapping of its own and the arena grew in steps, and the
    // main thread's heap shrank and grew again as results came and went.
    // Each such change takes the address space's lock, which the page faults
    // of every other thread wait for. With 512 KiB of padding a search of
    // the include copy made 18 fewer of them and took 0.93 to 0.95 times as
    // long, with the same peak memory; 4 MiB was no faster.
    [[maybe_unused]] static const bool padded = ::mallopt(M_TOP_PAD, kArenaPadding) == 1;
#endif
    // The threads inherit the mask that is set while they are made.
    sigset_t all;
    sigset_t previous;
    sigfillset(&all);
    ::pthread_sigmask(SIG_BLOCK, &all, &previous);
    start();
    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

unsigned available_processors() {
    cpu_set_t set;
    if (::sched_getaffinity(0, sizeof set, &set) == 0)
        return static_cast<unsigned>(std::max(1, CPU_COUNT(&set)));
    return std::max(1u, std::thread::hardware_concurrency());
}

unsigned idle_processors(unsigned processors) {
#if defined(__linux__)
    // One read of a small file, once a run: "procs_running N" counts the
    // threads running or waiting to run, this one among them.
    int fd = ::open("/proc/stat", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 0;
    std::string text;
    char buffer[4096];
    for (;;) {
        auto got = ::read(fd, buffer, sizeof buffer);
        if (got <= 0) break;
        text.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(fd);
    auto at = text.find("\nprocs_running ");
    if (at == std::string::npos) return 0;
    long running = std::strtol(text.c_str() + at + 15, nullptr, 10) - 1;
    long online = ::sysconf(_SC_NPROCESSORS_ONLN);
    if (running < 0 || online <= 0) return 0;
    long idle = online > running ? online - running : 0;
    return static_cast<unsigned>(std::min<long>(idle, processors));
#else
    (void)processors;
    return 0;
#endif
}

ThreadClock ThreadClock::of_this_thread() {
    clockid_t clock;
    if (::pthread_getcpuclockid(::pthread_self(), &clock) != 0) return {};
    return {static_cast<std::int64_t>(clock)};
}

std::int64_t ThreadClock::nanoseconds() const {
    timespec now;
    if (id == -1 || ::clock_gettime(static_cast<clockid_t>(id), &now) != 0) return -1;
    return static_cast<std::int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// ThreadSanitizer knows one descriptor table for the process: the files of
// two threads that share a number in tables of their own would look to it
// like one file used without a lock. Built with it, the threads share one.
#if defined(__SANITIZE_THREAD__)
#define QCMD_ONE_DESCRIPTOR_TABLE 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define QCMD_ONE_DESCRIPTOR_TABLE 1
#endif
#endif

bool own_descriptor_table() {
#if defined(__linux__) && !defined(QCMD_ONE_DESCRIPTOR_TABLE)
    // Only the standard three are kept: a copy of a pipe's or a FIFO's end
    // that another thread closes later would keep its reader waiting.
#if defined(CLOSE_RANGE_UNSHARE)
    if (::close_range(3, ~0U, CLOSE_RANGE_UNSHARE) == 0) return true;
#endif
    if (::unshare(CLONE_FILES) != 0) return false;  // the shared table still works
    std::vector<int> copied;
    if (DIR* listing = ::opendir("/proc/self/fd")) {
        int own = ::dirfd(listing);
        while (auto* entry = ::readdir(listing)) {
            int fd = std::atoi(entry->d_name);
            if (fd > 2 && fd != own) copied.push_back(fd);
        }
        ::closedir(listing);
    }
    for (int fd : copied) ::close(fd);
    return true;
#else
    return false;
#endif
}

void own_credentials() {
#if defined(__linux__)
    // Setting the keep-capabilities flag to what it is gives the calling
    // thread a new copy of its credentials and changes nothing else. Where
    // the flag is locked, or the call forbidden, the thread keeps sharing.
    int keep = ::prctl(PR_GET_KEEPCAPS, 0, 0, 0, 0);
    if (keep >= 0) ::prctl(PR_SET_KEEPCAPS, keep, 0, 0, 0);
#endif
}

std::size_t descriptor_limit() {
    struct rlimit limit {};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return static_cast<std::size_t>(-1);
    return static_cast<std::size_t>(limit.rlim_cur);
}

unsigned threads_within_data_limit(unsigned threads, std::size_t bytes_a_thread, std::size_t shared) {
    struct rlimit limit {};
    if (::getrlimit(RLIMIT_DATA, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return threads;
    auto half = static_cast<std::uint64_t>(limit.rlim_cur) / 2;
    if (half <= shared) return 0;
    std::uint64_t each = kWorkerStack + kArenaPadding + bytes_a_thread;
    return static_cast<unsigned>(std::min<std::uint64_t>(threads, (half - shared) / each));
}

}  // namespace qcmd::process
