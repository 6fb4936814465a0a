// qcmd's entry on Windows. "/C" takes the rest of the raw command line as the line
// to run, quotes and blanks exactly as typed, as cmd.exe does; anything else
// is a batch file and its arguments. Arguments and the environment come from
// the wide calls as UTF-8, whatever the system's ANSI code page.
#include "qcmd/os/program.h"

#include "platform/win32/command_tail.h"
#include "platform/win32/text.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>
#include <cwchar>
#include <string>
#include <vector>

namespace {

// The process environment as "NAME=VALUE" strings in UTF-8.
std::vector<std::string> utf8_environment() {
    std::vector<std::string> entries;
    if (wchar_t* block = ::GetEnvironmentStringsW()) {
        for (const wchar_t* entry = block; *entry; entry += std::wcslen(entry) + 1)
            entries.push_back(platform::win32::narrow(entry));
        ::FreeEnvironmentStringsW(block);
    }
    return entries;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    // Bytes pass unchanged: lines end as the commands end them.
    for (int fd = 0; fd <= 2; ++fd) ::_setmode(fd, _O_BINARY);

    std::wstring_view rest = platform::win32::tail_after_program_name(::GetCommandLineW());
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
        arguments.push_back("/C" + platform::win32::narrow(line));
    } else {
        for (int i = 1; i < argc; ++i) arguments.push_back(platform::win32::narrow(argv[i]));
    }
    auto environment = utf8_environment();
    std::vector<const char*> block;
    for (const auto& entry : environment) block.push_back(entry.c_str());
    block.push_back(nullptr);
    return qcmd::os::run_program(arguments, block.data());
}
