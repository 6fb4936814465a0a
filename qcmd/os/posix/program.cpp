// qcmd's entry on POSIX: argv and environ as they are.
#include "qcmd/os/program.h"

extern char** environ;

int main(int argc, char** argv) {
    std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
    return qcmd::os::run_program(arguments, environ);
}
