// The terminal job: the fork at start-up, the parent that gives the terminal back, the child that works.
#include "host/posix/job.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <initializer_list>
#include <utility>
#include <string>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

namespace host::posix {

namespace {

// What the parent waits for. The keys' signals are among them only to be
// dropped: they belong to the child, and one that reaches the caller's group
// (a Ctrl+C typed before the child has the terminal) must not end the parent.
// SIGTTOU and SIGTTIN stay blocked so that the terminal calls of a parent in
// the background are not stopped.
sigset_t watched_signals() {
    sigset_t set;
    sigemptyset(&set);
    for (int s : {SIGCHLD, SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGTSTP, SIGTTIN, SIGTTOU}) sigaddset(&set, s);
    return set;
}

// The parent holds nothing of the job: no pipe stays open because of it.
void let_go_of_descriptors(int keep) {
    int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    for (int fd = 0; fd < 3; ++fd) {
        if (fd == keep) continue;
        if (null >= 0) ::dup2(null, fd); else ::close(fd);
    }
    long limit = ::sysconf(_SC_OPEN_MAX);
    if (limit < 0 || limit > 65536) limit = 65536;
    for (int fd = 3; fd < limit; ++fd)
        if (fd != keep) ::close(fd);
}

// What /proc says of a process: its state letter and its group; false when
// it is gone or /proc cannot tell.
bool process_state(long pid, char& state, long& group) {
    const std::string path = "/proc/" + std::to_string(pid) + "/stat";
    std::FILE* file = std::fopen(path.c_str(), "re");
    if (!file) return false;
    char line[512];
    const bool got = std::fgets(line, sizeof line, file) != nullptr;
    std::fclose(file);
    if (!got) return false;
    // pid (name) state ppid pgrp ...: the name may hold blanks and parentheses.
    const char* close = std::strrchr(line, ')');
    long parent = 0;
    return close && std::sscanf(close + 1, " %c %ld %ld", &state, &parent, &group) == 3;
}

// A stop signal the process has not acted on yet: it stops in a moment.
bool stop_pending(long pid) {
    const std::string path = "/proc/" + std::to_string(pid) + "/status";
    std::FILE* file = std::fopen(path.c_str(), "re");
    if (!file) return false;
    const unsigned long long stops =
        (1ULL << (SIGTSTP - 1)) | (1ULL << (SIGTTIN - 1)) | (1ULL << (SIGTTOU - 1));
    bool pending = false;
    char line[256];
    while (std::fgets(line, sizeof line, file)) {
        unsigned long long mask = 0;
        if ((std::sscanf(line, "SigPnd: %llx", &mask) == 1 || std::sscanf(line, "ShdPnd: %llx", &mask) == 1) &&
            (mask & stops))
            pending = true;
    }
    std::fclose(file);
    return pending;
}

// The members of a group that are stopped (not traced), and with
// or_stopping those about to stop too; false when /proc cannot tell.
bool stopped_members(pid_t group, std::vector<pid_t>& stopped, bool or_stopping) {
    stopped.clear();
    DIR* proc = ::opendir("/proc");
    if (!proc) return false;
    bool any_read = false;
    while (dirent* entry = ::readdir(proc)) {
        char* end = nullptr;
        const long pid = std::strtol(entry->d_name, &end, 10);
        if (pid <= 0 || *end != '\0') continue;
        char state = 0;
        long member_of = 0;
        if (!process_state(pid, state, member_of)) continue;
        any_read = true;
        // This process itself holds the stops it blocks (its own
        // tcsetpgrp from the background leaves a SIGTTOU pending).
        if (member_of != group || pid == ::getpid()) continue;
        if (state == 'T' || (or_stopping && stop_pending(pid))) stopped.push_back(static_cast<pid_t>(pid));
    }
    ::closedir(proc);
    return any_read;
}

// A pipeline partner that reads or sets the terminal itself (a pager) is
// stopped by the terminal while the program's own group holds it, and no
// shell continues it: the job would be left stopped. Once the terminal is
// back with the caller's group, the members that stopped meanwhile (or are
// about to: a continue drops a pending stop) go on; one that was stopped
// before the program started, and any process outside the group, is left
// alone. Gives the ones it continued.
std::vector<pid_t> continue_stopped_since(pid_t group, bool known_before, const std::vector<pid_t>& stopped_before) {
    std::vector<pid_t> stopped_now, continued;
    if (!stopped_members(group, stopped_now, true)) {
        // Without /proc: the whole group, which harms none that runs.
        if (!known_before) ::kill(-group, SIGCONT);
        return continued;
    }
    for (pid_t pid : stopped_now) {
        if (known_before && std::find(stopped_before.begin(), stopped_before.end(), pid) != stopped_before.end())
            continue;
        if (::kill(pid, SIGCONT) == 0) continued.push_back(pid);
    }
    return continued;
}

// The caller's shell saw the partners stop; were this process to end before
// it has seen them go on, it could take the whole job for stopped and the
// terminal back. So it stays (holding nothing) while they run: until they
// have ended or left the group, stop again of their own accord (Ctrl+Z in
// the pager: then the shell is to see the job stopped), or this process is
// asked to stop.
void stay_while_running(std::vector<pid_t> continued, pid_t group, const sigset_t& watched) {
    std::vector<bool> seen_running(continued.size(), false);
    const timespec look_again{0, 20 * 1000 * 1000};
    while (!continued.empty()) {
        for (std::size_t i = continued.size(); i-- > 0;) {
            char state = 0;
            long member_of = 0;
            if (!process_state(continued[i], state, member_of) || member_of != group || state == 'Z') {
                continued.erase(continued.begin() + static_cast<long>(i));
                seen_running.erase(seen_running.begin() + static_cast<long>(i));
                continue;
            }
            if (state != 'T') seen_running[i] = true;
            else if (seen_running[i]) return;
        }
        if (continued.empty()) return;
        const int signal_number = ::sigtimedwait(&watched, nullptr, &look_again);
        if (signal_number == SIGTERM || signal_number == SIGHUP) return;
    }
}

bool dumps_core(int signal_number) {
    switch (signal_number) {
    case SIGQUIT: case SIGILL: case SIGTRAP: case SIGABRT: case SIGBUS: case SIGFPE:
    case SIGSEGV: case SIGSYS: case SIGXCPU: case SIGXFSZ: return true;
    default: return false;
    }
}

// Ends the parent the way the child ended, so that the caller's shell sees
// the same status (a script goes on after an exit code, stops after a kill).
[[noreturn]] void end_like(int status) {
    if (WIFEXITED(status)) ::_exit(WEXITSTATUS(status));
    if (WIFSIGNALED(status)) {
        const int signal_number = WTERMSIG(status);
        // The child's core file, if any, is the one worth having.
        if (dumps_core(signal_number)) {
            rlimit none{0, 0};
            ::setrlimit(RLIMIT_CORE, &none);
        }
        ::signal(signal_number, SIG_DFL);
        sigset_t only;
        sigemptyset(&only);
        sigaddset(&only, signal_number);
        ::sigprocmask(SIG_UNBLOCK, &only, nullptr);
        ::raise(signal_number);
        ::_exit(128 + signal_number);
    }
    ::_exit(0);
}

[[noreturn]] void stand_by(int tty, pid_t child, pid_t caller_group, const termios* found,
                           bool stopped_known, const std::vector<pid_t>& stopped_before) {
    ::signal(SIGCHLD, SIG_DFL);  // a child found ignored would be reaped unseen
    let_go_of_descriptors(tty);
    const sigset_t watched = watched_signals();
    int status = 0;
    for (;;) {
        pid_t done = ::waitpid(child, &status, WNOHANG | WUNTRACED);
        if (done == child) {
            // No shell controls the child's group: a stop there (Ctrl+Z while
            // the interpreter runs) would leave the terminal to a stopped job
            // nobody can continue. It goes on at once instead.
            if (WIFSTOPPED(status)) {
                ::kill(-child, SIGCONT);
                continue;
            }
            break;
        }
        if (done < 0 && errno != EINTR) {
            status = 0;
            break;
        }
        int signal_number = ::sigwaitinfo(&watched, nullptr);
        if (signal_number == SIGTERM || signal_number == SIGHUP) ::kill(child, signal_number);
    }
    // The terminal goes back only if the child's group still has it: a shell
    // that has taken it meanwhile keeps it.
    std::vector<pid_t> continued;
    if (::tcgetpgrp(tty) == child) {
        if (WIFSIGNALED(status)) {
            // The child had no chance to give back what it took: the
            // settings found, default colours and a visible cursor.
            if (found) ::tcsetattr(tty, TCSANOW, found);
            static const char kReset[] = "\x1b[0m\x1b[?25h";
            while (::write(tty, kReset, sizeof kReset - 1) < 0 && errno == EINTR) {
            }
        }
        ::tcsetpgrp(tty, caller_group);
        continued = continue_stopped_since(caller_group, stopped_known, stopped_before);
    }
    ::close(tty);
    stay_while_running(std::move(continued), caller_group, watched);
    end_like(status);
}

}  // namespace

void become_own_terminal_job() {
    int tty = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (tty < 0) return;
    const pid_t caller_group = ::getpgrp();
    if (::tcgetpgrp(tty) != caller_group) {
        // In the background, or another group's terminal: it is not ours to take.
        ::close(tty);
        return;
    }
    termios found{};
    const bool have_found = ::tcgetattr(tty, &found) == 0;
    // What of the caller's group is stopped already is not the program's doing.
    std::vector<pid_t> stopped_before;
    const bool stopped_known = stopped_members(caller_group, stopped_before, false);

    const sigset_t watched = watched_signals();
    sigset_t before;
    ::sigprocmask(SIG_BLOCK, &watched, &before);
    pid_t child = ::fork();
    if (child < 0) {
        // No second process: the program runs on in the caller's group.
        ::sigprocmask(SIG_SETMASK, &before, nullptr);
        ::close(tty);
        return;
    }
    if (child == 0) {
        // SIGTTOU is still blocked: a new group is a background group until
        // the terminal is given to it.
        ::setpgid(0, 0);
        ::tcsetpgrp(tty, ::getpgrp());
        ::close(tty);
        ::sigprocmask(SIG_SETMASK, &before, nullptr);
        return;
    }
    stand_by(tty, child, caller_group, have_found ? &found : nullptr, stopped_known, stopped_before);
}

}  // namespace host::posix
