// qcmd's entry as the system calls it: main (wmain on Windows) hands over to the program.
#pragma once

#include <string>
#include <vector>

namespace qcmd::os {

// The program itself, with the arguments after its name and the environment
// ("NAME=VALUE" strings, ended by a null), both in UTF-8 on Windows. Defined
// above every floor, in qcmd/main.cpp; its answer is the exit status.
int run_program(const std::vector<std::string>& arguments, const char* const* environment);

}  // namespace qcmd::os
