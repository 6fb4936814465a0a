// The DOS system services on Windows: tail, environment, devices, EXEC, direct output.
#include "host/win32/system.h"

#include <windows.h>

#include "host/win32/command_line.h"
#include "host/win32/console.h"
#include "host/win32/errors.h"
#include "host/win32/files.h"
#include "platform/win32/command_tail.h"
#include "platform/win32/text.h"

namespace host::win32 {

using platform::win32::narrow;
using platform::win32::tail_after_program_name;
using platform::win32::widen;

namespace {

// What a resize of "everything" is told: the host has no DOS memory to share
// out, so any real size is granted.
constexpr uint32_t kLargestBlock = 0xA000;

// The exit code of a process that Ctrl+C or Ctrl+Break ended, and the one
// with which qcmd (as shells) ends when a break stopped its command.
constexpr DWORD kControlCExit = 0xC000013A;
constexpr DWORD kInterpreterBreakStatus = 130;

std::wstring module_directory() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        DWORD length = ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0) return L".";
        if (length < path.size()) {
            path.resize(length);
            break;
        }
        path.resize(path.size() * 2);
    }
    auto slash = path.find_last_of(L"\\/");
    return slash == std::wstring::npos ? L"." : path.substr(0, slash);
}

}  // namespace

Win32System::Win32System(ConsoleDevice& console, Win32Files& files) : console_(console), files_(files) {
    tail_ = command_tail_of(narrow(tail_after_program_name(::GetCommandLineW())));

    if (wchar_t* block = ::GetEnvironmentStringsW()) {
        for (const wchar_t* entry = block; *entry; entry += wcslen(entry) + 1) {
            // The "=C:=C:\..." entries are the drives' current directories,
            // which DOS keeps elsewhere.
            if (entry[0] == L'=') continue;
            // Windows compares the names without regard to case and keeps
            // them as first written ("ComSpec"); DOS's SET stores them in
            // upper case, which is what the exact prefix rules expect.
            std::string text = narrow(entry);
            for (std::size_t i = 0; i < text.size() && text[i] != '='; ++i)
                if (text[i] >= 'a' && text[i] <= 'z') text[i] = static_cast<char>(text[i] - 'a' + 'A');
            environment_.push_back(std::move(text));
        }
        ::FreeEnvironmentStringsW(block);
    }
}

uint16_t Win32System::device_info(int handle) {
    if (handle < 0 || handle > 2) return 0;
    HANDLE h = files_.handle_of(handle);
    if (h == nullptr || h == INVALID_HANDLE_VALUE || ::GetFileType(h) != FILE_TYPE_CHAR) return 0;
    uint16_t word = devinfo::kCharacterDevice;
    DWORD mode = 0;
    if (::GetConsoleMode(h, &mode)) word |= devinfo::kConsoleInput | devinfo::kConsoleOutput;
    return word;
}

Answer Win32System::resize_memory(uint32_t paragraphs) {
    if (paragraphs >= 0xFFFF) return Answer::failure(doserr::kNotEnoughMemory, kLargestBlock);
    return Answer::success(paragraphs);
}

void Win32System::take_over() { console_.take_over(); }
void Win32System::give_back() { console_.give_back(); }

std::string Win32System::default_interpreter() { return narrow(module_directory() + L"\\qcmd.exe"); }

Answer Win32System::exec(const std::string& path, const std::string& command_line) {
    std::wstring application = widen(path);
    std::wstring line = interpreter_command_line(application, widen(command_line));
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    console_.begin_wait_for_child();
    // The environment and the inheritable handles (standard input and
    // output among them) go to the interpreter, as DOS hands them on.
    BOOL started = ::CreateProcessW(application.c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                                    &startup, &process);
    DWORD error = started ? 0 : ::GetLastError();
    return_code_ = 0;
    if (started) {
        ::WaitForSingleObject(process.hProcess, INFINITE);
        DWORD code = 0;
        if (::GetExitCodeProcess(process.hProcess, &code)) {
            // An interpreter that the user broke off ended by the user's break.
            bool broken = code == kControlCExit || code == kInterpreterBreakStatus;
            uint8_t type = broken ? termination::kCtrlC : termination::kNormal;
            return_code_ = static_cast<uint16_t>(type << 8 | (code & 0xFF));
        }
        ::CloseHandle(process.hThread);
        ::CloseHandle(process.hProcess);
    }
    console_.end_wait_for_child();
    if (started) return Answer::success();
    return Answer::failure(exec_error_from_win32_error(error));
}

void Win32System::direct_output(uint8_t byte) {
    if (console_.stdout_is_console()) {
        // On the screen the byte is BIOS teletype output at the cursor.
        console_.teletype(byte);
        return;
    }
    HANDLE out = ::GetStdHandle(STD_OUTPUT_HANDLE);
    DWORD done = 0;
    if (out != nullptr && out != INVALID_HANDLE_VALUE) ::WriteFile(out, &byte, 1, &done, nullptr);
}

void Win32System::flush_keyboard() { console_.flush_keyboard(); }
void Win32System::flush_and_wait_key() { console_.wait_key(); }
uint16_t Win32System::extended_error() { return files_.extended_error(); }

}  // namespace host::win32
