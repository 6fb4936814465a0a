// memrchr, memmem and localtime_r for the Windows C library.
#include "qcmd/win32/libc_extras.h"

#include <cstring>

// Works on raw memory by length, not by terminator: backwards for one byte, forwards for a byte
// sequence. A miss, like a failed time conversion, comes back as null, and the functions share no
// state.
extern "C" void* memrchr(void const* data, int byte, std::size_t size)
{
    auto const* bytes = static_cast<unsigned char const*>(data);
    auto wanted = static_cast<unsigned char>(byte);
    while (size > 0) {
        if (bytes[--size] == wanted)
            return const_cast<unsigned char*>(bytes + size);
    }
    return nullptr;
}

extern "C" void* memmem(void const* haystack, std::size_t haystack_size, void const* needle, std::size_t needle_size)
{
    auto const* begin = static_cast<unsigned char const*>(haystack);
    auto const* wanted = static_cast<unsigned char const*>(needle);
    if (needle_size == 0)
        return const_cast<unsigned char*>(begin);
    if (needle_size > haystack_size)
        return nullptr;
    auto const* last = begin + (haystack_size - needle_size);
    for (auto const* at = begin; at <= last; ++at) {
        // Skips to the next place the first byte occurs, looking no further than last, so the
        // comparison below stays inside the haystack: 10 bytes and a needle of 3 allow starts 0 to
        // 7.
        at = static_cast<unsigned char const*>(std::memchr(at, wanted[0], static_cast<std::size_t>(last - at) + 1));
        if (!at)
            return nullptr;
        if (std::memcmp(at, wanted, needle_size) == 0)
            return const_cast<unsigned char*>(at);
    }
    return nullptr;
}

extern "C" std::tm* localtime_r(std::time_t const* seconds, std::tm* local)
{
    return ::localtime_s(local, seconds) == 0 ? local : nullptr;
}
