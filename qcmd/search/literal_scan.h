// The search for a literal text in a block of bytes, exact or with the ASCII
// letters in either case, with the widest vector instructions the processor has.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace qcmd {

// The ways of looking for candidates; each gives the same matches.
enum class ScanPath {
    best,      // the widest that the processor has
    portable,  // a byte at a time, for processors without the vector kinds below
    sse2,      // 16 bytes at a time
    avx2,      // 32 bytes at a time
    avx512,    // 64 bytes at a time (AVX-512 with its byte instructions)
};

// Looks for two bytes of the text at their offsets, a vector of positions at
// a time, and checks each position where both are found against the whole
// text. A letter of the text matches both of its cases when the case is
// ignored; every other byte matches only itself.
class LiteralScan {
public:
    LiteralScan(std::string_view text, bool ignore_case);
    // The same with the path forced (tests and benchmarks); a path that the
    // processor lacks is replaced by the best one it has. The path of a scan
    // is never best: that is the one chosen.
    LiteralScan(std::string_view text, bool ignore_case, ScanPath path);

    // The first match that begins in [from, end) and ends by end, or null.
    // An empty text matches at from.
    const char* find(const char* from, const char* end) const;

    ScanPath path() const { return path_; }
    static ScanPath best_path();
    static bool available(ScanPath path);

private:
    bool matches_at(const char* at) const;
    const char* find_portable(const char* from, const char* end) const;
    const char* find_sse2(const char* from, const char* end) const;
    const char* find_avx2(const char* from, const char* end) const;
    const char* find_avx512(const char* from, const char* end) const;

    std::string text_;  // with its ASCII letters in lower case when the case is ignored
    bool ignore_case_;
    ScanPath path_;
    std::size_t first_offset_ = 0;  // the offsets in the text of the two bytes looked for
    std::size_t second_ = 0;
    // Each looked-for byte matches where (byte | mask) == value: the mask is
    // 0x20 for a letter whose case is ignored (the one bit between its cases).
    std::uint8_t first_value_ = 0, first_mask_ = 0;
    std::uint8_t second_value_ = 0, second_mask_ = 0;
};

}  // namespace qcmd
