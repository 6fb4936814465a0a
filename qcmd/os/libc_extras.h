// What qcmd uses of the GNU and POSIX C libraries beyond the standard one; the Windows part supplies it.
#pragma once

// The byte searches of the line search, and the listing's local time. The
// GNU C library declares them in <cstring> and <ctime>; the Windows one
// lacks them, and qcmd/os/win32/libc_extras.cpp defines them there.

#include <cstddef>
#include <cstring>
#include <ctime>

#ifdef _WIN32
extern "C" {
std::tm* localtime_r(const std::time_t* seconds, std::tm* local);
void* memrchr(const void* data, int byte, std::size_t size);
void* memmem(const void* haystack, std::size_t haystack_size, const void* needle, std::size_t needle_size);
}
#endif
