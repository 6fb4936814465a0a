// memrchr, memmem and localtime_r for the Windows C library.
#include "qcmd/os/libc_extras.h"

#include <cstring>

// Searches raw memory, backwards for one byte and forwards for a sequence, and converts a time to
// local time. The functions share no state and return null when nothing is found or the conversion
// fails.
extern "C" void* memrchr(const void* data, int byte, std::size_t size) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    auto wanted = static_cast<unsigned char>(byte);
    while (size > 0) {
        if (bytes[--size] == wanted) return const_cast<unsigned char*>(bytes + size);
    }
    return nullptr;
}

extern "C" void* memmem(const void* haystack, std::size_t haystack_size, const void* needle,
                        std::size_t needle_size) {
    const auto* begin = static_cast<const unsigned char*>(haystack);
    const auto* wanted = static_cast<const unsigned char*>(needle);
    // An empty needle matches at the start; returning here also keeps wanted[0] below from being
    // read.
    if (needle_size == 0) return const_cast<unsigned char*>(begin);
    if (needle_size > haystack_size) return nullptr;
    const auto* last = begin + (haystack_size - needle_size);
    for (const auto* at = begin; at <= last; ++at) {
        // The + 1 counts the start at last too: 5 bytes and a needle of 2 leave 4 starts.
        at = static_cast<const unsigned char*>(
            std::memchr(at, wanted[0], static_cast<std::size_t>(last - at) + 1));
        if (!at) return nullptr;
        if (std::memcmp(at, wanted, needle_size) == 0) return const_cast<unsigned char*>(at);
    }
    return nullptr;
}

extern "C" std::tm* localtime_r(const std::time_t* seconds, std::tm* local) {
    return ::localtime_s(local, seconds) == 0 ? local : nullptr;
}
