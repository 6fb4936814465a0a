// qcmd: the command interpreter on a POSIX host.
#include "qcmd/os/break_key.h"
#include "qcmd/shell/interpreter.h"

#include <string>
#include <vector>

extern char** environ;

int main(int argc, char** argv) {
    qcmd::install_break_key();
    std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
    return qcmd::run_qcmd(arguments, environ);
}
