// The dir command, and the path helpers it shares.
#pragma once

#include "qcmd/command.h"

namespace qcmd {

// dir [PATTERN] [/B] [/S]
int run_dir(const Arguments& arguments, Streams& streams);

// "a/./b//c/" -> "a/b/c": drops the parts that change nothing. ".." stays,
// since it cannot be taken away without knowing the links on the way.
std::string clean_path(std::string_view path);

}  // namespace qcmd
