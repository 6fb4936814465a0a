// qcmd: the command interpreter, as the platform's entry (qcmd/os/posix, qcmd/os/win32) starts it.
#include "qcmd/io/output.h"
#include "qcmd/os/break_key.h"
#include "qcmd/os/program.h"
#include "qcmd/shell/interpreter.h"

int qcmd::os::run_program(const std::vector<std::string>& arguments, const char* const* environment) {
    // A break writes out what finished lines left in a kept result file.
    install_break_key(write_kept_outputs);
    return run_qcmd(arguments, environment);
}
