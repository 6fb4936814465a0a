// The dir command.
#pragma once

#include "qcmd/commands/command.h"

namespace qcmd {

// dir [PATTERN] [/B] [/S]
int run_dir(const Arguments& arguments, Streams& streams);

}  // namespace qcmd
