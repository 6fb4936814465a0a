// The Windows rules that need no Windows to try: the command tail behind
// the program name (platform/), the interpreter's command line, and Windows
// errors in DOS terms.
#include <gtest/gtest.h>

#include <string>

#include "host/win32/command_line.h"
#include "host/win32/errors.h"
#include "platform/win32/command_tail.h"

namespace {

using host::Answer;
namespace doserr = host::doserr;
namespace criterr = host::criterr;
namespace winerr = host::win32::winerr;

TEST(Win32CommandTail, WhatFollowsTheProgramNameAsTyped) {
    struct Case {
        const wchar_t* line;
        const wchar_t* tail;
    };
    const Case cases[] = {
        {L"quorbisk file=*.htm search=zilk", L" file=*.htm search=zilk"},
        {L"quorbisk", L""},
        {L"quorbisk   ", L"   "},
        // Blanks and quotes stay exactly as typed, a tab ends the name too.
        {L"quorbisk  file=\"*.htm\"  search=\"a  b\" ", L"  file=\"*.htm\"  search=\"a  b\" "},
        {L"quorbisk\tfile=x", L"\tfile=x"},
        // A quoted name may hold blanks; the quotes are part of the name.
        {L"\"C:\\Program Files\\q\\quorbisk.exe\" search=x", L" search=x"},
        {L"C:\\\"Program Files\"\\quorbisk.exe search=x", L" search=x"},
        // Right behind the closing quote the name goes on up to a blank.
        {L"\"quorbisk\".exe file=x", L" file=x"},
        // An unclosed quote takes the whole line into the name.
        {L"\"quorbisk file=x", L""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(platform::win32::tail_after_program_name(c.line), std::wstring_view(c.tail)) << std::wstring(c.line).size();
}

TEST(Win32CommandTail, InterpreterCommandLine) {
    EXPECT_EQ(host::win32::interpreter_command_line(L"C:\\Windows\\system32\\cmd.exe", L"dir \"*.htm\" /b /s >quorbisk.dte"),
              L"\"C:\\Windows\\system32\\cmd.exe\" /C dir \"*.htm\" /b /s >quorbisk.dte");
    EXPECT_EQ(host::win32::interpreter_command_line(L"C:\\q\\qcmd.exe", L""), L"\"C:\\q\\qcmd.exe\"");
}

TEST(Win32Errors, FileErrorsInDosTerms) {
    struct Case {
        uint32_t windows;
        Answer::Kind kind;
        uint16_t dos;          // the DOS error, or the critical error code
        uint16_t extended;
    };
    using K = Answer::Kind;
    const Case cases[] = {
        {winerr::kFileNotFound, K::error, doserr::kFileNotFound, doserr::kFileNotFound},
        {winerr::kPathNotFound, K::error, doserr::kPathNotFound, doserr::kPathNotFound},
        {winerr::kInvalidName, K::error, doserr::kPathNotFound, doserr::kPathNotFound},
        {winerr::kFilenameExcedRange, K::error, doserr::kPathNotFound, doserr::kPathNotFound},
        {winerr::kTooManyOpenFiles, K::error, doserr::kTooManyOpenFiles, doserr::kTooManyOpenFiles},
        {winerr::kAccessDenied, K::error, doserr::kAccessDenied, doserr::kAccessDenied},
        {winerr::kNotEnoughMemory, K::error, doserr::kNotEnoughMemory, doserr::kNotEnoughMemory},
        // Sharing and lock violations are access denied with the reason in
        // the extended error, as DOS reports them.
        {winerr::kSharingViolation, K::error, doserr::kAccessDenied, doserr::kSharingViolation},
        {winerr::kLockViolation, K::error, doserr::kAccessDenied, doserr::kLockViolation},
        // No room for a directory entry.
        {winerr::kDiskFull, K::error, doserr::kAccessDenied, doserr::kCannotMake},
        {winerr::kWriteProtect, K::critical, criterr::kWriteProtected, 19},
        {winerr::kNotReady, K::critical, criterr::kNotReady, 21},
        {winerr::kCrc, K::critical, criterr::kReadFault, 23},
        {winerr::kWriteFault, K::critical, criterr::kWriteFault, 29},
        {winerr::kGenFailure, K::critical, criterr::kGeneralFailure, 31},
        {1006, K::error, doserr::kAccessDenied, doserr::kAccessDenied},  // anything else refuses the call
    };
    for (const Case& c : cases) {
        host::win32::Mapped mapped = host::win32::answer_from_win32_error(c.windows);
        EXPECT_EQ(mapped.answer.kind, c.kind) << c.windows;
        if (c.kind == K::critical) {
            EXPECT_EQ(mapped.answer.critical.code, c.dos) << c.windows;
            EXPECT_FALSE(mapped.answer.critical.character_device) << c.windows;
        } else {
            EXPECT_EQ(mapped.answer.error, c.dos) << c.windows;
        }
        EXPECT_EQ(mapped.extended, c.extended) << c.windows;
    }
}

TEST(Win32Errors, ExecErrorsInDosTerms) {
    EXPECT_EQ(host::win32::exec_error_from_win32_error(winerr::kFileNotFound), doserr::kFileNotFound);
    EXPECT_EQ(host::win32::exec_error_from_win32_error(winerr::kPathNotFound), doserr::kFileNotFound);
    EXPECT_EQ(host::win32::exec_error_from_win32_error(winerr::kBadExeFormat), doserr::kBadFormat);
    EXPECT_EQ(host::win32::exec_error_from_win32_error(winerr::kNotEnoughMemory), doserr::kNotEnoughMemory);
    EXPECT_EQ(host::win32::exec_error_from_win32_error(winerr::kOutOfMemory), doserr::kNotEnoughMemory);
    EXPECT_EQ(host::win32::exec_error_from_win32_error(winerr::kAccessDenied), doserr::kAccessDenied);
}

}  // namespace
