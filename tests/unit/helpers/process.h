// Running the real executables from tests: a scratch directory, a child in a
// session of its own without a terminal, its bytes captured.
#pragma once

#include <string>
#include <vector>

namespace testing_support {

class ScratchDir {
public:
    ScratchDir();
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }
    void write(const std::string& name, const std::string& bytes, int mode = 0644) const;
    std::string read(const std::string& name) const;
    bool exists(const std::string& name) const;

private:
    std::string path_;
};

struct Ran {
    int exit_code = -1;  // -1 when killed by a signal
    std::string out;
    std::string err;
};

// Runs argv in cwd with exactly env, standard input from /dev/null (or
// stdin_file), in a new session so no terminal is reachable.
Ran run(const std::vector<std::string>& argv, const std::vector<std::string>& env, const std::string& cwd,
        const std::string& stdin_file = "/dev/null");

// A small environment without COMSPEC.
std::vector<std::string> plain_env();

std::string read_file(const std::string& path);

}  // namespace testing_support
