// The command tail from argv, the bundled interpreter's place, and starting the interpreter.
#include "host/posix/process.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace host::posix {

std::string command_tail_from(int argc, char** argv) {
    std::string tail;
    for (int i = 1; i < argc; ++i) {
        if (i > 1) tail.push_back(' ');
        tail += argv[i];
    }
    return command_tail_of(std::move(tail));
}

namespace {

std::string directory_part(const std::string& path) {
    auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string resolved(const std::string& path) {
    char buf[PATH_MAX];
    if (::realpath(path.c_str(), buf)) return buf;
    return path;
}

bool is_executable_file(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// The status with which shells, and qcmd, end when a break stopped them
// (128 + SIGINT). The host names it itself: it speaks to any interpreter, and
// qcmd's own constant is checked against it by the tests.
constexpr int kInterpreterBreakStatus = 130;

// An interpreter killed by Ctrl+C, or one that stopped its command for it,
// ended by the user's break.
uint16_t return_code_of(int status) {
    if (WIFSIGNALED(status)) {
        const uint8_t type = WTERMSIG(status) == SIGINT ? termination::kCtrlC : termination::kNormal;
        return static_cast<uint16_t>(type << 8);
    }
    const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 0;
    const uint8_t type = code == kInterpreterBreakStatus ? termination::kCtrlC : termination::kNormal;
    return static_cast<uint16_t>(type << 8 | (code & 0xFF));
}

}  // namespace

std::string executable_directory(const char* argv0) {
    char buf[PATH_MAX];
    ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n > 0) {
        buf[n] = '\0';
        return directory_part(buf);
    }
    // Without /proc: the name we were started under, through PATH when it
    // holds no slash, with symbolic links resolved.
    std::string name = argv0 ? argv0 : "";
    if (name.find('/') != std::string::npos) return directory_part(resolved(name));
    if (const char* path = std::getenv("PATH")) {
        std::string_view rest(path);
        while (true) {
            auto colon = rest.find(':');
            std::string dir(rest.substr(0, colon));
            if (dir.empty()) dir = ".";
            std::string candidate = dir + "/" + name;
            if (is_executable_file(candidate)) return directory_part(resolved(candidate));
            if (colon == std::string_view::npos) break;
            rest.remove_prefix(colon + 1);
        }
    }
    return ".";
}

Answer run_interpreter(const std::string& path, const std::string& command_line,
                       const std::vector<std::string>& environment, uint16_t& return_code) {
    std::vector<char*> args;
    std::string slash_c = "/C";
    std::string path_copy = path;
    std::string line_copy = command_line;
    args.push_back(path_copy.data());
    if (!command_line.empty()) {
        args.push_back(slash_c.data());
        args.push_back(line_copy.data());
    }
    args.push_back(nullptr);
    std::vector<std::string> env_copy = environment;
    std::vector<char*> envp;
    for (auto& e : env_copy) envp.push_back(e.data());
    envp.push_back(nullptr);

    // The interpreter gets Ctrl+C and its quit key; this program only waits.
    struct sigaction ignore {}, old_int {}, old_quit {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGINT, &ignore, &old_int);
    ::sigaction(SIGQUIT, &ignore, &old_quit);

    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t defaults;
    sigemptyset(&defaults);
    if (old_int.sa_handler != SIG_IGN) sigaddset(&defaults, SIGINT);
    if (old_quit.sa_handler != SIG_IGN) sigaddset(&defaults, SIGQUIT);
    sigset_t no_mask;
    sigemptyset(&no_mask);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setsigmask(&attr, &no_mask);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

    return_code = 0;
    pid_t child = -1;
    int rc = ::posix_spawn(&child, path.c_str(), nullptr, &attr, args.data(), envp.data());
    posix_spawnattr_destroy(&attr);
    if (rc == 0) {
        int status = 0;
        while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
        return_code = return_code_of(status);
    }
    ::sigaction(SIGINT, &old_int, nullptr);
    ::sigaction(SIGQUIT, &old_quit, nullptr);

    switch (rc) {
    case 0: return Answer::success();
    case ENOMEM:
    case EAGAIN: return Answer::failure(doserr::kNotEnoughMemory);
    case ENOEXEC: return Answer::failure(doserr::kBadFormat);
    case ENOENT: return Answer::failure(doserr::kFileNotFound);
    default: return Answer::failure(doserr::kAccessDenied);
    }
}

}  // namespace host::posix
