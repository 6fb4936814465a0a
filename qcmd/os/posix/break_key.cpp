// The break key in qcmd: SIGINT ends the command under way and the batch.
#include "qcmd/os/break_key.h"

#include <csignal>

#include <unistd.h>

namespace qcmd {

namespace {

// What the program asked to be done first (main: the kept result files).
void (*break_work)() = nullptr;

// Ends the process from the handler itself: a dir over a big tree or a find
// over a FIFO may be deep in a call, and the break must not wait for it.
// The results that finished lines left in a kept result file are written
// first (break_work), so that nothing found before the break is lost; other
// buffered output is dropped, as a DOS break drops it.
extern "C" void on_break(int) {
    if (break_work) break_work();
    static const char kShown[] = "^C\r\n";
    ssize_t ignored = ::write(2, kShown, sizeof kShown - 1);
    (void)ignored;
    ::_exit(kBreakStatus);
}

}  // namespace

void install_break_key(void (*before_ending)()) {
    break_work = before_ending;
    struct sigaction found {};
    if (::sigaction(SIGINT, nullptr, &found) != 0 || found.sa_handler == SIG_IGN) return;
    struct sigaction action {};
    action.sa_handler = on_break;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGINT, &action, nullptr);
}

}  // namespace qcmd
