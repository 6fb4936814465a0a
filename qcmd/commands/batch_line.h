// A batch line's replacements: its parameters and variables, and the lookup of a variable.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qcmd {

// An environment in the form of `environ`: "NAME=VALUE" strings, ended by a null.
using EnvironmentBlock = const char* const*;

// The exact name first; failing that, the first name that differs only in
// ASCII case, since DOS users write batch variables in capitals.
std::optional<std::string> lookup_variable(EnvironmentBlock environment, std::string_view name);

// The replacements made in a batch line before it runs: "%%" is "%", %0 to
// %9 are the batch file's name and its arguments, %NAME% is the variable's
// value (empty when it is not set). A '%' with no second one after it stays.
std::string expand_batch_line(std::string_view line, const std::vector<std::string>& parameters,
                              EnvironmentBlock environment);
// The same into `expanded`, reusing its storage.
void expand_batch_line(std::string_view line, const std::vector<std::string>& parameters,
                       EnvironmentBlock environment, std::string& expanded);

}  // namespace qcmd
