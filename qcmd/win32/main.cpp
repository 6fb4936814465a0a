// qcmd on Windows. "/C" takes the rest of the raw command line as the line
// to run, quotes and blanks exactly as typed, as cmd.exe does; anything else
// is a batch file and its arguments.
#include "qcmd/break_key.h"
#include "qcmd/interpreter.h"

#include "host/win32/command_line.h"
#include "host/win32/text.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>
#include <cstdlib>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    // Bytes pass unchanged: lines end as the commands end them.
    for (int fd = 0; fd <= 2; ++fd) ::_setmode(fd, _O_BINARY);
    qcmd::install_break_key();

    std::wstring_view rest = host::win32::tail_after_program_name(::GetCommandLineW());
    while (!rest.empty() && (rest.front() == L' ' || rest.front() == L'\t')) rest.remove_prefix(1);
    std::vector<std::string> arguments;
    if (rest.size() >= 2 && rest[0] == L'/' && (rest[1] == L'c' || rest[1] == L'C')) {
        std::wstring line(rest.substr(2));
        // cmd.exe's rule for a line that begins with a quote, as
        // `qcmd /C "dir *.htm /b"` is typed: that quote and the last one go.
        auto first = line.find_first_not_of(L" \t");
        auto last = line.rfind(L'"');
        if (first != std::wstring::npos && line[first] == L'"' && last != first) {
            line.erase(last, 1);
            line.erase(first, 1);
        }
        arguments.push_back("/C" + host::win32::narrow(line));
    } else {
        for (int i = 1; i < argc; ++i) arguments.emplace_back(argv[i]);
    }
    return qcmd::run_qcmd(arguments, _environ);
}
