// Ctrl+C in qcmd: the command under way stops, "^C" is shown and the batch
// ends with the break status.
#pragma once

namespace qcmd {

// The exit status of a run that the user's break ended: the one shells give
// for a command ended by SIGINT (128 + 2). The program that started qcmd
// takes it as a break.
constexpr int kBreakStatus = 130;

// Takes SIGINT over, unless it was found ignored (a caller that wants no
// break keeps it so). A break calls `before_ending` first, which must do
// no more than a signal handler may.
void install_break_key(void (*before_ending)());

}  // namespace qcmd
