// Starting the command interpreter on a POSIX host.
#pragma once

#include <string>
#include <vector>

#include "host/dos.h"

namespace host::posix {

// The command tail as DOS would hand it over: argv[1..] joined by one blank,
// without a CR as its very last byte (command_tail_of).
std::string command_tail_from(int argc, char** argv);

// The directory of the running executable (symbolic links and PATH resolved).
std::string executable_directory(const char* argv0);

// argv = {path, "/C", line} ({path} for an empty line), the environment and the
// descriptors inherited; waits for the child. EXEC errors in DOS terms; how the
// interpreter ended goes to return_code, as function 4Dh would tell it.
Answer run_interpreter(const std::string& path, const std::string& command_line,
                       const std::vector<std::string>& environment, uint16_t& return_code);

}  // namespace host::posix
