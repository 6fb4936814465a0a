// What qcmd uses of the GNU and POSIX C libraries that Windows lacks.
#pragma once

// What qcmd uses of the GNU and POSIX C libraries beyond the Windows one:
// the byte searches of the line search, and the listing's local time. Put in
// front of every qcmd source of the Windows build.

#include <cstddef>
#include <ctime>

extern "C" {
std::tm* localtime_r(std::time_t const* seconds, std::tm* local);
void* memrchr(void const* data, int byte, std::size_t size);
void* memmem(void const* haystack, std::size_t haystack_size, void const* needle, std::size_t needle_size);
}
