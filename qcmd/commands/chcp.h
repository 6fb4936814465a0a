// chcp: the active code page, which decides what find /I folds.
#pragma once

#include "qcmd/commands/command.h"
#include "qcmd/os/code_page.h"

namespace qcmd {

// chcp [N]: without N writes "Active code page: N"; with N makes N the
// active code page for the rest of the run.
int run_chcp(const Arguments& arguments, Streams& streams, int& code_page);

}  // namespace qcmd
