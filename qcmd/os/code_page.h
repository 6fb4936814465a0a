// The code page a run starts with, one part a platform (qcmd/os/posix, qcmd/os/win32).
#pragma once

namespace qcmd {

// The code pages that chcp takes.
constexpr int kCodePage437 = 437;
constexpr int kCodePageUtf8 = 65001;

// The code page a run starts with. On POSIX the one the locale of the
// process asks for, as setlocale(3) reads LC_ALL, LC_CTYPE and LANG: 65001
// for a UTF-8 locale, else 437. On Windows 65001, the code page of the
// bytes qcmd.exe gets there.
int code_page_of_locale();

}  // namespace qcmd
