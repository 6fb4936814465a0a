// The command interpreter call.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace support {

struct Runtime;

constexpr std::size_t kCommandLineMax = 124;

// A command line longer than 124 bytes is error 5.
void check_command_line(std::string_view command_line);

// The tail DOS hands the interpreter: count byte, "/C", blank, the line, CR;
// count 0 and CR alone for an empty line. Longer than 124 bytes is error 5.
std::string interpreter_tail(std::string_view command_line);

// The first environment string that begins exactly with "COMSPEC=", else the
// default.
std::string interpreter_path(const std::vector<std::string>& environment,
                             const std::string& default_path);

// Runs one command line through the interpreter and waits for it. A fresh
// output, when named, is a file the command is to write anew: an old one is
// removed once the line has passed its length check, so that what stands
// there afterwards is this command's own.
void run_command(Runtime& runtime, std::string_view command_line, std::string_view fresh_output = {});

}  // namespace support
