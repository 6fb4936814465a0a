// Unicode simple case folding of UTF-8 text, as find /I uses it under code page 65001.
#include "qcmd/search/case_fold.h"

#include <algorithm>

namespace qcmd {

// The binary search relies on kCaseFoldPairs being in ascending order of `from`. ASCII never
// reaches the table, and a character without a pair folds to itself.
char32_t fold_code_point(char32_t c) {
    if (c < 0x80) return (c >= 'A' && c <= 'Z') ? c + 32 : c;
    auto end = kCaseFoldPairs + kCaseFoldPairCount;
    auto found = std::lower_bound(kCaseFoldPairs, end, c,
                                  [](const CaseFoldPair& pair, char32_t value) { return pair.from < value; });
    return (found != end && found->from == c) ? found->to : c;
}

namespace {

bool is_continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// The length of the valid character at s (s < end), 0 when the byte at s
// begins none; `cut` is set when the bytes so far could still begin one.
std::size_t valid_length(const unsigned char* s, const unsigned char* end, bool& cut) {
    cut = false;
    unsigned char lead = s[0];
    std::size_t length;
    unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0)
            low = 0xA0;  // no overlong forms
        else if (lead == 0xED)
            high = 0x9F;  // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0)
            low = 0x90;
        else if (lead == 0xF4)
            high = 0x8F;  // nothing above U+10FFFF
    } else {
        // Continuation bytes, 0xC0 and 0xC1 (overlong forms only) and leads above 0xF4 begin no
        // character.
        return 0;
    }
    auto available = static_cast<std::size_t>(end - s);
    for (std::size_t i = 1; i < length; ++i) {
        // Tested before s[i] is read, so nothing past end is touched. E2 82 at the end sets cut;
        // E2 41 is plainly invalid and does not.
        if (i == available) {
            cut = true;
            return 0;
        }
        unsigned char c = s[i];
        if (i == 1 ? (c < low || c > high) : !is_continuation(c)) return 0;
    }
    return length;
}

char* put_utf8(char* out, char32_t c) {
    if (c < 0x80) {
        *out++ = static_cast<char>(c);
    } else if (c < 0x800) {
        *out++ = static_cast<char>(0xC0 | (c >> 6));
        *out++ = static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        *out++ = static_cast<char>(0xE0 | (c >> 12));
        *out++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        *out++ = static_cast<char>(0x80 | (c & 0x3F));
    } else {
        *out++ = static_cast<char>(0xF0 | (c >> 18));
        *out++ = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        *out++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        *out++ = static_cast<char>(0x80 | (c & 0x3F));
    }
    return out;
}

// One loop serves folding and plain marking. dst needs room for twice size, since an invalid byte
// becomes two, and must not overlap src because output can outrun input.
template <bool fold_case>
std::size_t convert(const char* src, std::size_t size, char* dst, bool complete, std::size_t* consumed) {
    auto s = reinterpret_cast<const unsigned char*>(src);
    const auto end = s + size;
    char* out = dst;
    while (s < end) {
        unsigned char c = *s;
        // Bytes below 'A' wrap round in the unsigned char, so one comparison tests both ends: '@'
        // gives 255.
        if (c < 0x80) {
            *out++ = static_cast<char>(fold_case && static_cast<unsigned char>(c - 'A') < 26 ? c + 32 : c);
            ++s;
            continue;
        }
        bool cut;
        auto length = valid_length(s, end, cut);
        // The unfinished character stays unconsumed, so the caller can pass it again in front of
        // the bytes that follow.
        if (cut && !complete) break;
        // An invalid byte becomes a pair led by FA or FB, which valid UTF-8 never contains, so it
        // cannot match a real character. The pair keeps all its bits: 80 gives FA 80, FF gives FB
        // BF.
        if (length == 0) {
            *out++ = static_cast<char>(0xF8 | (c >> 6));
            *out++ = static_cast<char>(0x80 | (c & 0x3F));
            ++s;
            continue;
        }
        // The lead's length bits are masked off, then each further byte adds six bits: E2 82 AC
        // gives 2, 0x82, 0x20AC.
        char32_t code = length == 2 ? (c & 0x1F) : length == 3 ? (c & 0x0F) : (c & 0x07);
        for (std::size_t i = 1; i < length; ++i) code = (code << 6) | (s[i] & 0x3F);
        out = put_utf8(out, fold_case ? fold_code_point(code) : code);
        s += length;
    }
    // With complete set this equals size; otherwise it may fall short by up to three bytes of a
    // cut character.
    if (consumed) *consumed = static_cast<std::size_t>(s - reinterpret_cast<const unsigned char*>(src));
    return static_cast<std::size_t>(out - dst);
}

}  // namespace

std::size_t fold_utf8(const char* src, std::size_t size, char* dst, bool complete, std::size_t* consumed) {
    return convert<true>(src, size, dst, complete, consumed);
}

// Valid text comes out byte for byte; invalid bytes get the same pairs as in fold_utf8.
std::size_t mark_invalid_utf8(const char* src, std::size_t size, char* dst, bool complete,
                              std::size_t* consumed) {
    return convert<false>(src, size, dst, complete, consumed);
}

bool is_valid_utf8(const char* text, std::size_t size) {
    auto s = reinterpret_cast<const unsigned char*>(text);
    const auto end = s + size;
    while (s < end) {
        if (*s < 0x80) {
            ++s;
            continue;
        }
        // Not looked at: a character cut off at the end makes the text invalid. Empty text is
        // valid.
        bool cut;
        auto length = valid_length(s, end, cut);
        if (length == 0) return false;
        s += length;
    }
    return true;
}

}  // namespace qcmd
