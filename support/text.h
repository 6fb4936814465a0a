// Text strings: bytes in code page 437, at most 32767 of them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "support/errors.h"

#if defined(__SSE2__)
#include <immintrin.h>
#endif

namespace support {

using Text = std::string;
constexpr std::size_t kTextMax = 32767;

// Joins the pieces into one text string; longer than kTextMax is error 5.
Text join(std::initializer_list<std::string_view> pieces);

// 1-based position of the first occurrence of needle in text, 0 when absent.
std::size_t position_of(std::string_view text, std::string_view needle);

// The first byte from `begin` on that is one of the 1 to 4 bytes of
// `stops`, or `end`. Sixteen bytes at a step where the processor has
// SSE2 (every x86-64): the list lines and the batch lines are copied in runs
// up to such bytes, and a look-up a byte was half of the batch build's own
// instructions. The standard library has no search for a set of bytes in
// a range that may hold NUL bytes.
inline const char* find_first_of_bytes(const char* begin, const char* end, std::string_view stops) {
#if defined(__SSE2__)
    if (end - begin >= 16) {
        __m128i wanted[4];
        for (std::size_t i = 0; i < 4; ++i) wanted[i] = _mm_set1_epi8(stops[i < stops.size() ? i : 0]);
        auto first_in = [&wanted](const char* at) {
            __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
            __m128i hits =
                _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(bytes, wanted[0]), _mm_cmpeq_epi8(bytes, wanted[1])),
                             _mm_or_si128(_mm_cmpeq_epi8(bytes, wanted[2]), _mm_cmpeq_epi8(bytes, wanted[3])));
            return _mm_movemask_epi8(hits);
        };
        for (; end - begin > 16; begin += 16)
            if (int mask = first_in(begin)) return begin + __builtin_ctz(static_cast<unsigned>(mask));
        // The last sixteen bytes, some of them looked at already and found
        // to be none of the stops.
        if (int mask = first_in(end - 16)) return end - 16 + __builtin_ctz(static_cast<unsigned>(mask));
        return end;
    }
#endif
    for (; begin != end; ++begin)
        if (stops.find(*begin) != std::string_view::npos) return begin;
    return end;
}

Text lower_ascii(std::string_view text);
Text trim_blanks_left(std::string_view text);
Text trim_blanks_right(std::string_view text);

// The text memory: a fixed capacity shared by the text values the program
// holds. A line that no longer fits raises error 14.
class TextMemory {
public:
    explicit TextMemory(std::size_t capacity = kDefaultCapacity) : capacity_(capacity) {}
    static constexpr std::size_t kDefaultCapacity = 64 * 1024;
    std::size_t capacity() const { return capacity_; }
    std::size_t free() const { return capacity_ - held_; }
    // Re-accounts a value that changes from old_size to new_size bytes; raises 14
    // when the new size does not fit beside everything else held.
    void replace(std::size_t old_size, std::size_t new_size) {
        std::size_t others = held_ - old_size;
        if (new_size > capacity_ - others) raise(errcode::kOutOfStringSpace);
        held_ = others + new_size;
    }

private:
    std::size_t capacity_;
    std::size_t held_ = 0;
};

}  // namespace support
