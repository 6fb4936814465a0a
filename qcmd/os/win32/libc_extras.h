// What qcmd uses of the GNU and POSIX C libraries that Windows lacks.
#pragma once

// What qcmd uses of the GNU and POSIX C libraries beyond the Windows one:
// the byte searches of the line search, and the listing's local time. Put in
// front of every qcmd source of the Windows build.

#include <cstddef>
#include <ctime>

extern "C" {
std::tm* localtime_r(const std::time_t* seconds, std::tm* local);
void* memrchr(const void* data, int byte, std::size_t size);
void* memmem(const void* haystack, std::size_t haystack_size, const void* needle, std::size_t needle_size);
}
