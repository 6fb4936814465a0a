// The program as a terminal job of its own, so that its three keys reach it
// alone and never the pipeline partners or the script that started it.
#pragma once

namespace host::posix {

// On a terminal whose foreground this process is in, forks. The child returns
// at once, as the leader of a new process group that now owns the terminal,
// and does all the work. The parent never returns: it stays in the caller's
// group, passes SIGTERM and SIGHUP on to the child, gives the terminal back to
// the caller's group when the child ends (however it ends) and exits with the
// child's status. Without a terminal, or in the background, nothing happens.
void become_own_terminal_job();

}  // namespace host::posix
