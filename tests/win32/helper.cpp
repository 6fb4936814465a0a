// A helper for the Windows tests under wine, which overrides COMSPEC and
// quotes the arguments it is given in its own way.
//   helper hold FILE   opens FILE with no sharing at all, says "held" and
//                      keeps it until its standard input ends
//   helper run SCRIPT  sets the variables of the "set NAME=VALUE" lines of
//                      SCRIPT, then starts the command line of its "run" line
//                      exactly as written and passes on its exit code; the
//                      console's Ctrl+C is its child's, not its own
//   helper /C ...      an interpreter that copies the file that
//                      QUORBISK_TEST_LIST names to quorbisk.dte, whatever
//                      the command; without that variable it does nothing;
//                      with QUORBISK_TEST_WAIT set it then waits for ever
//                      (until the console's Ctrl+C ends it)
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <fstream>
#include <string>

int wmain(int argc, wchar_t** argv) {
    if (argc >= 3 && std::wcscmp(argv[1], L"hold") == 0) {
        HANDLE file = ::CreateFileW(argv[2], GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE) {
            std::printf("cannot hold: %lu\n", ::GetLastError());
            return 1;
        }
        std::printf("held\n");
        std::fflush(stdout);
        char buffer[64];
        DWORD got = 0;
        while (::ReadFile(::GetStdHandle(STD_INPUT_HANDLE), buffer, sizeof buffer, &got, nullptr) && got > 0) {
        }
        ::CloseHandle(file);
        return 0;
    }
    if (argc >= 3 && std::wcscmp(argv[1], L"run") == 0) {
        ::SetConsoleCtrlHandler([](DWORD) -> BOOL { return TRUE; }, TRUE);
        std::ifstream script(argv[2], std::ios::binary);
        std::string line;
        std::wstring command;
        while (std::getline(script, line)) {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            std::wstring wide(line.size(), L'\0');
            int n = ::MultiByteToWideChar(CP_ACP, 0, line.data(), static_cast<int>(line.size()), wide.data(),
                                          static_cast<int>(wide.size()));
            wide.resize(static_cast<std::size_t>(n > 0 ? n : 0));
            if (wide.rfind(L"set ", 0) == 0) {
                auto equals = wide.find(L'=', 4);
                if (equals == std::wstring::npos) continue;
                std::wstring name = wide.substr(4, equals - 4);
                std::wstring value = wide.substr(equals + 1);
                ::SetEnvironmentVariableW(name.c_str(), value.empty() ? nullptr : value.c_str());
            } else if (wide.rfind(L"run ", 0) == 0) {
                command = wide.substr(4);
            }
        }
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION process{};
        if (!::CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                              &process)) {
            std::fprintf(stderr, "cannot run: %lu\n", ::GetLastError());
            return 120;
        }
        ::WaitForSingleObject(process.hProcess, INFINITE);
        DWORD code = 0;
        ::GetExitCodeProcess(process.hProcess, &code);
        return static_cast<int>(code);
    }
    wchar_t list[32768];
    if (::GetEnvironmentVariableW(L"QUORBISK_TEST_LIST", list, 32768) > 0) ::CopyFileW(list, L"quorbisk.dte", FALSE);
    if (::GetEnvironmentVariableW(L"QUORBISK_TEST_WAIT", list, 32768) > 0) ::Sleep(INFINITE);
    return 0;
}
