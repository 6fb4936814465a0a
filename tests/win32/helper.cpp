// A helper for the Windows tests under wine, which overrides COMSPEC and
// quotes the arguments it is given in its own way.
//   helper hold FILE   opens FILE with no sharing at all, says "held" and
//                      keeps it until its standard input ends
//   helper run SCRIPT  sets the variables of the "set NAME=VALUE" lines of
//                      SCRIPT (UTF-8), then starts the command line of its "run" line
//                      exactly as written and passes on its exit code; the
//                      console's Ctrl+C is its child's, not its own. A line
//                      "key NAME" before "run" puts that key into the
//                      console input at once (typed ahead); "after FILE NAME"
//                      does so once FILE exists, while the child runs. NAME
//                      is pause, ctrl-p, x or shift (a key that ends no
//                      wait). "empty FILE" makes FILE once the console input
//                      is empty: what was put there has been read or flushed.
//                      The "after" and "empty" lines are kept in their order.
//   helper /C ...      an interpreter that copies the file that
//                      QUORBISK_TEST_LIST names to quorbisk.dte, whatever
//                      the command; without that variable it does nothing;
//                      with QUORBISK_TEST_WAIT set it then waits until the
//                      file that it names exists (or the console's Ctrl+C
//                      ends it), with interpreter.waiting made first; it ends with the exit code that
//                      QUORBISK_TEST_EXIT holds, else 0
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

INPUT_RECORD key_record(WORD vk, wchar_t ch, bool down, DWORD state) {
    INPUT_RECORD record{};
    record.EventType = KEY_EVENT;
    record.Event.KeyEvent.bKeyDown = down;
    record.Event.KeyEvent.wRepeatCount = 1;
    record.Event.KeyEvent.wVirtualKeyCode = vk;
    record.Event.KeyEvent.wVirtualScanCode = static_cast<WORD>(::MapVirtualKeyW(vk, 0));
    record.Event.KeyEvent.uChar.UnicodeChar = ch;
    record.Event.KeyEvent.dwControlKeyState = state;
    return record;
}

HANDLE console_input() {
    return ::CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         OPEN_EXISTING, 0, nullptr);
}

// The records a keyboard makes for the key: pressed and released.
void put_key(std::wstring const& name) {
    std::vector<INPUT_RECORD> records;
    if (name == L"pause") {
        records = {key_record(VK_PAUSE, 0, true, 0), key_record(VK_PAUSE, 0, false, 0)};
    } else if (name == L"ctrl-p") {
        records = {key_record(VK_CONTROL, 0, true, LEFT_CTRL_PRESSED),
                   key_record('P', 0x10, true, LEFT_CTRL_PRESSED), key_record('P', 0x10, false, LEFT_CTRL_PRESSED),
                   key_record(VK_CONTROL, 0, false, 0)};
    } else if (name == L"shift") {
        records = {key_record(VK_SHIFT, 0, true, SHIFT_PRESSED), key_record(VK_SHIFT, 0, false, 0)};
    } else {
        records = {key_record('X', L'x', true, 0), key_record('X', L'x', false, 0)};
    }
    HANDLE input = console_input();
    DWORD written = 0;
    ::WriteConsoleInputW(input, records.data(), static_cast<DWORD>(records.size()), &written);
    ::CloseHandle(input);
}

// Until the console input holds no record, then FILE is made.
void mark_when_empty(std::wstring const& file) {
    HANDLE input = console_input();
    DWORD count = 0;
    while (::GetNumberOfConsoleInputEvents(input, &count) && count > 0) ::Sleep(20);
    ::CloseHandle(input);
    HANDLE mark = ::CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (mark != INVALID_HANDLE_VALUE) ::CloseHandle(mark);
}

// What the helper does while the child runs, in the order of the script.
struct Later {
    std::wstring file;
    std::wstring key;  // empty: mark FILE once the input is empty
};

}  // namespace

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
        std::vector<Later> later;
        while (std::getline(script, line)) {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            std::wstring wide(line.size(), L'\0');
            int n = ::MultiByteToWideChar(CP_UTF8, 0, line.data(), static_cast<int>(line.size()), wide.data(),
                                          static_cast<int>(wide.size()));
            wide.resize(static_cast<std::size_t>(n > 0 ? n : 0));
            if (wide.rfind(L"set ", 0) == 0) {
                // A name may begin with '=': "=C:" is a drive's current directory.
                auto equals = wide.find(L'=', 5);
                if (equals == std::wstring::npos) continue;
                std::wstring name = wide.substr(4, equals - 4);
                std::wstring value = wide.substr(equals + 1);
                ::SetEnvironmentVariableW(name.c_str(), value.empty() ? nullptr : value.c_str());
            } else if (wide.rfind(L"run ", 0) == 0) {
                command = wide.substr(4);
            } else if (wide.rfind(L"key ", 0) == 0) {
                put_key(wide.substr(4));
            } else if (wide.rfind(L"after ", 0) == 0) {
                auto blank = wide.find(L' ', 6);
                if (blank != std::wstring::npos) later.push_back({wide.substr(6, blank - 6), wide.substr(blank + 1)});
            } else if (wide.rfind(L"empty ", 0) == 0) {
                later.push_back({wide.substr(6), std::wstring()});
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
        std::thread([later] {
            for (auto const& step : later) {
                if (step.key.empty()) {
                    mark_when_empty(step.file);
                    continue;
                }
                while (::GetFileAttributesW(step.file.c_str()) == INVALID_FILE_ATTRIBUTES) ::Sleep(20);
                put_key(step.key);
            }
        }).detach();
        ::WaitForSingleObject(process.hProcess, INFINITE);
        DWORD code = 0;
        ::GetExitCodeProcess(process.hProcess, &code);
        return static_cast<int>(code);
    }
    wchar_t list[32768];
    // The exit code that QUORBISK_TEST_EXIT gives, after the copy.
    int exit_code = 0;
    if (::GetEnvironmentVariableW(L"QUORBISK_TEST_EXIT", list, 32768) > 0) exit_code = static_cast<int>(std::wcstol(list, nullptr, 10));
    if (::GetEnvironmentVariableW(L"QUORBISK_TEST_LIST", list, 32768) > 0) ::CopyFileW(list, L"quorbisk.dte", FALSE);
    // Until the file that QUORBISK_TEST_WAIT names exists, or for ever.
    // A file interpreter.waiting in the current directory says so.
    if (::GetEnvironmentVariableW(L"QUORBISK_TEST_WAIT", list, 32768) > 0) {
        HANDLE mark = ::CreateFileW(L"interpreter.waiting", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        if (mark != INVALID_HANDLE_VALUE) ::CloseHandle(mark);
        while (::GetFileAttributesW(list) == INVALID_FILE_ATTRIBUTES) ::Sleep(20);
    }
    return exit_code;
}
