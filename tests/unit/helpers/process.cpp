// Running the real executables from tests: scratch directories and captured children.
#include "process.h"

#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace testing_support {

// Gives tests a private directory under /tmp and runs a child process to its end. The directory
// lives as long as its ScratchDir object, and file names passed to it are joined to its path.
// run() blocks until the child has ended, then returns its exit code and everything it wrote to
// the two output streams.
ScratchDir::ScratchDir() {
    char tmpl[] = "/tmp/quorbisk-test-XXXXXX";
    if (!::mkdtemp(tmpl)) throw std::runtime_error("mkdtemp");
    char real[4096];
    // mkdtemp has filled in tmpl; resolving it matters where /tmp is a symbolic link, as a child's
    // getcwd reports the resolved path.
    path_ = ::realpath(tmpl, real) ? real : tmpl;
}

ScratchDir::~ScratchDir() {
    // The modes are opened up first, because rm cannot empty a directory whose write or search
    // permission a test removed.
    std::string cmd = "chmod -R u+rwx '" + path_ + "' 2>/dev/null; rm -rf '" + path_ + "'";
    if (std::system(cmd.c_str()) != 0) {
    }
}

void ScratchDir::write(const std::string& name, const std::string& bytes, int mode) const {
    std::string p = file(name);
    std::ofstream(p, std::ios::binary | std::ios::trunc) << bytes;
    ::chmod(p.c_str(), static_cast<mode_t>(mode));
}

std::string ScratchDir::read(const std::string& name) const { return read_file(file(name)); }

bool ScratchDir::exists(const std::string& name) const {
    struct stat st;
    // lstat does not follow links, so a dangling symbolic link counts as existing.
    return ::lstat(file(name).c_str(), &st) == 0;
}

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::vector<std::string> plain_env() {
    std::vector<std::string> env;
    for (const char* name : {"PATH", "HOME", "LANG"})
        if (const char* v = std::getenv(name)) env.push_back(std::string(name) + "=" + v);
    return env;
}

Ran run(const std::vector<std::string>& argv, const std::vector<std::string>& env, const std::string& cwd,
        const std::string& stdin_file) {
    // Files, unlike pipes, cannot fill up and block a child nobody reads from while the parent
    // waits.
    char out_name[] = "/tmp/quorbisk-out-XXXXXX";
    char err_name[] = "/tmp/quorbisk-err-XXXXXX";
    int out_fd = ::mkstemp(out_name);
    int err_fd = ::mkstemp(err_name);
    pid_t pid = ::fork();
    if (pid == 0) {
        ::setsid();
        int in = ::open(stdin_file.c_str(), O_RDONLY);
        ::dup2(in, 0);
        ::dup2(out_fd, 1);
        ::dup2(err_fd, 2);
        for (int fd = 3; fd < 64; ++fd) ::close(fd);
        if (::chdir(cwd.c_str()) != 0) ::_exit(126);
        // execve needs null-terminated pointer arrays; the pointers borrow from argv and env.
        std::vector<char*> a, e;
        for (auto& s : argv) a.push_back(const_cast<char*>(s.c_str()));
        a.push_back(nullptr);
        for (auto& s : env) e.push_back(const_cast<char*>(s.c_str()));
        e.push_back(nullptr);
        ::execve(a[0], a.data(), e.data());
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    Ran r;
    r.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.out = read_file(out_name);
    r.err = read_file(err_name);
    ::close(out_fd);
    ::close(err_fd);
    ::unlink(out_name);
    ::unlink(err_name);
    return r;
}

}  // namespace testing_support
