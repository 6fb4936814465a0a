// Ctrl+C and Ctrl+Break in qcmd on Windows: the command under way stops, "^C"
// is shown and qcmd ends with the break status.
#include "qcmd/os/break_key.h"

#include "qcmd/os/process.h"

#include <windows.h>

namespace qcmd {

namespace {

// What the program asked to be done first (main: the kept result files).
void (*break_work)() = nullptr;

// Runs on a thread of its own, which Windows starts for the event: the
// process ends from here, whatever call the command is in. The results that
// finished lines left in a kept result file are written first (break_work),
// once the main thread's write of it is through; other buffered output is
// dropped, as a DOS break drops it.
BOOL WINAPI on_break(DWORD event) {
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
    qcmd::process::hold_ending();
    if (break_work) break_work();
    static const char kShown[] = "^C\r\n";
    DWORD written = 0;
    ::WriteFile(::GetStdHandle(STD_ERROR_HANDLE), kShown, sizeof kShown - 1, &written, nullptr);
    ::ExitProcess(kBreakStatus);
}

}  // namespace

void install_break_key(void (*before_ending)()) {
    break_work = before_ending;
    // A caller that started qcmd with Ctrl+C ignored keeps it so: the
    // console then calls no handler for it.
    ::SetConsoleCtrlHandler(on_break, TRUE);
}

}  // namespace qcmd
