// The literal scan: candidates from two bytes of the text, a vector at a time, checked against the whole text.
#include "qcmd/search/literal_scan.h"

#include <array>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#include <immintrin.h>
// Covers 32-bit and 64-bit x86. The vector code further down also asks for __SSE2__, since a
// 32-bit build may be made without it and then gets the portable forwards at the end.
#define QCMD_SCAN_X86 1
#endif

namespace qcmd {

namespace {

// Setting bit 0x20 maps a capital onto its small letter, so one range test serves both cases. The
// neighbours stay outside: '@' becomes 0x60, just below 'a', and '[' becomes 0x7B, just above 'z'.
// Bytes of 128 and above stay above 'z'.
bool is_letter(unsigned char c) { return (c | 0x20) >= 'a' && (c | 0x20) <= 'z'; }

// Folds ASCII only and ignores the locale; bytes of 128 and above come back unchanged, so other
// alphabets must be folded before the scan.
unsigned char lower(unsigned char c) { return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c + 32) : c; }

// How common a byte is in text, the most common first: the candidates come
// from the two rarest bytes of the text, so that fewer of them need checking.
// A table, since a batch may make a scan for each file.
constexpr std::array<std::uint8_t, 256> make_commonness() {
    std::array<std::uint8_t, 256> table{};
    // Bytes not listed below, such as control bytes and those of 128 and above, keep this lowest
    // rank and are preferred as candidates.
    for (auto& c : table) c = 10;
    for (int c = '0'; c <= '9'; ++c) table[c] = 60;
    for (unsigned char c : std::string_view("_./(),;*")) table[c] = 50;
    constexpr std::string_view kByFrequency = " etaoinsrhldcumfpgwybvkxjqz";
    for (std::size_t i = 0; i < kByFrequency.size(); ++i) {
        auto c = static_cast<unsigned char>(kByFrequency[i]);
        // Space gets 100, 'e' 99, and so on down to 'z' with 74, so even the rarest letter ranks
        // as more common than a digit (60) or the listed punctuation (50).
        table[c] = static_cast<std::uint8_t>(100 - i);
        // A capital shares the rank of its small letter, so the choice of bytes does not depend on
        // the case in which the text was given.
        if (c >= 'a' && c <= 'z') table[c - 32] = table[c];
    }
    return table;
}

constexpr auto kCommonness = make_commonness();

int commonness(unsigned char c) { return kCommonness[c]; }

#if defined(QCMD_SCAN_X86) && defined(__SSE2__)
// The vector widths that the processor has and the system saves, asked for
// when a search first needs them. The compiler's own check asks at every
// start of the program, with a dozen CPUID requests, each of which a
// virtual machine answers slowly: 0.15 ms of qcmd's 1.06 ms start here.
struct VectorSupport {
    bool avx2 = false;
    bool avx512bw = false;
};

VectorSupport vector_support() {
    VectorSupport found;
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (!__get_cpuid(1, &a, &b, &c, &d)) return found;
    constexpr unsigned kOsXsave = 1u << 27, kAvx = 1u << 28;
    // This test has to come before xgetbv, which raises an invalid-opcode fault where the system
    // has not enabled XSAVE.
    if ((c & kOsXsave) == 0 || (c & kAvx) == 0) return found;
    // The registers' upper halves must be saved by the system too (XCR0).
    unsigned low = 0, high = 0;
    __asm__("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
    // Bits 1 and 2 stand for the SSE and AVX registers; 0xe6 adds bits 5 to 7, the mask registers
    // and the two parts of the AVX-512 state. A processor may have the instructions while the
    // system does not save these.
    constexpr unsigned kYmmState = 0x6, kZmmState = 0xe6;
    if ((low & kYmmState) != kYmmState) return found;
    if (!__get_cpuid_count(7, 0, &a, &b, &c, &d)) return found;
    constexpr unsigned kAvx2 = 1u << 5, kAvx512f = 1u << 16, kAvx512bw = 1u << 30;
    found.avx2 = (b & kAvx2) != 0;
    // The byte compares of find_avx512 belong to AVX-512BW, so the foundation set alone is not
    // enough.
    found.avx512bw = (low & kZmmState) == kZmmState && (b & kAvx512f) != 0 && (b & kAvx512bw) != 0;
    return found;
}

const VectorSupport& vectors() {
    // Filled on the first call and kept for the life of the process; the language makes this
    // initialisation safe between threads.
    static const VectorSupport kFound = vector_support();
    return kFound;
}
#endif

}  // namespace

// Tells whether a path can run here. SSE2 is settled when the program is built, while the wider
// paths depend on the processor and the system at run time.
bool LiteralScan::available(ScanPath path) {
    switch (path) {
    case ScanPath::best:
    case ScanPath::portable:
        return true;
#if defined(QCMD_SCAN_X86) && defined(__SSE2__)
    case ScanPath::sse2:
        return true;
    case ScanPath::avx2:
        return vectors().avx2;
    case ScanPath::avx512:
        return vectors().avx512bw;
#else
    case ScanPath::sse2:
    case ScanPath::avx2:
    case ScanPath::avx512:
        return false;
#endif
    }
    return false;
}

ScanPath LiteralScan::best_path() {
    // Tried from the widest down, once per process; portable is what remains when no vector path
    // is available.
    static const ScanPath kBest = available(ScanPath::avx512) ? ScanPath::avx512
                                  : available(ScanPath::avx2) ? ScanPath::avx2
                                  : available(ScanPath::sse2) ? ScanPath::sse2
                                                              : ScanPath::portable;
    return kBest;
}

LiteralScan::LiteralScan(std::string_view text, bool ignore_case)
    : LiteralScan(text, ignore_case, best_path()) {}

// A forced path that cannot run here is replaced by the best one without an error. path_ therefore
// never holds `best`, and find never enters vector code that the machine lacks.
LiteralScan::LiteralScan(std::string_view text, bool ignore_case, ScanPath path)
    : text_(text), ignore_case_(ignore_case),
      path_(path != ScanPath::best && available(path) ? path : best_path()) {
    // An empty text has no bytes to choose from; find answers for it before any of the fields set
    // below are read.
    if (text_.empty()) return;
    // Folded once here, so matches_at needs to fold only the haystack, and the letters already
    // have the 0x20 bit that the masked compares expect.
    if (ignore_case_)
        for (auto& c : text_) c = static_cast<char>(lower(static_cast<unsigned char>(c)));
    auto byte = [this](std::size_t i) { return static_cast<unsigned char>(text_[i]); };
    std::size_t first = 0;
    // The strict comparison keeps the earliest of equally rare bytes. In "error" the ranks are 99,
    // 92, 92, 96, 92, so `first` becomes 1.
    for (std::size_t i = 1; i < text_.size(); ++i)
        if (commonness(byte(i)) < commonness(byte(first))) first = i;
    // Starts at the other end of the text, so the two offsets differ whenever the text has more
    // than one byte. With a single byte both are 0 and the second test merely repeats the first.
    std::size_t second = first == 0 ? text_.size() - 1 : 0;
    // A repeat of the first byte is passed over, as a different one rejects more positions. In
    // "error" the r at 2 and 4 are skipped and the o at 3 (96) replaces the e at 0 (99).
    for (std::size_t i = 0; i < text_.size(); ++i)
        if (i != first && byte(i) != byte(first) && commonness(byte(i)) < commonness(byte(second))) second = i;
    second_ = second;
    first_offset_ = first;
    // OR-ing 0x20 into a haystack byte makes 'K' (0x4B) equal to 'k' (0x6B). Other bytes need a
    // zero mask: with 0x20, a '[' (0x5B) would turn into 0x7B and never equal itself.
    auto mask = [this](unsigned char c) { return static_cast<std::uint8_t>(ignore_case_ && is_letter(c) ? 0x20 : 0); };
    first_value_ = byte(first);
    first_mask_ = mask(byte(first));
    second_value_ = byte(second);
    second_mask_ = mask(byte(second));
}

// Reads text_.size() bytes from `at` without a bounds check, so callers pass only positions where
// the whole text fits.
bool LiteralScan::matches_at(const char* at) const {
    if (!ignore_case_) return std::memcmp(at, text_.data(), text_.size()) == 0;
    for (std::size_t i = 0; i < text_.size(); ++i)
        if (lower(static_cast<unsigned char>(at[i])) != static_cast<unsigned char>(text_[i])) return false;
    return true;
}

// Returns the leftmost match in [from, end), or nullptr. LineSearch::scan relies on the leftmost
// one to pass over no matching line.
const char* LiteralScan::find(const char* from, const char* end) const {
    if (text_.empty()) return from;
    // Also keeps find_portable from forming a pointer in front of `from` when it subtracts the
    // text size from `end`.
    if (static_cast<std::size_t>(end - from) < text_.size()) return nullptr;
    switch (path_) {
    case ScanPath::avx512:
        return find_avx512(from, end);
    case ScanPath::avx2:
        return find_avx2(from, end);
    case ScanPath::sse2:
        return find_sse2(from, end);
    case ScanPath::best:
    case ScanPath::portable:
        break;
    }
    return find_portable(from, end);
}

// From `from` to the last place where the text still fits, one position at a time.
const char* LiteralScan::find_portable(const char* from, const char* end) const {
    // Inclusive: with 10 bytes and a text of 4, the last start is offset 6.
    const char* last = end - text_.size();
    for (const char* p = from; p <= last; ++p) {
        if ((static_cast<std::uint8_t>(p[first_offset_]) | first_mask_) != first_value_) continue;
        if ((static_cast<std::uint8_t>(p[second_]) | second_mask_) != second_value_) continue;
        if (matches_at(p)) return p;
    }
    return nullptr;
}

#if defined(QCMD_SCAN_X86) && defined(__SSE2__)

const char* LiteralScan::find_sse2(const char* from, const char* end) const {
    const __m128i first_value = _mm_set1_epi8(static_cast<char>(first_value_));
    const __m128i first_mask = _mm_set1_epi8(static_cast<char>(first_mask_));
    const __m128i second_value = _mm_set1_epi8(static_cast<char>(second_value_));
    const __m128i second_mask = _mm_set1_epi8(static_cast<char>(second_mask_));
    const char* p = from;
    // Every one of the 16 positions of a step leaves room for the whole text.
    for (; end - p >= static_cast<std::ptrdiff_t>(16 + text_.size() - 1); p += 16) {
        // Loads the byte at first_offset_ for 16 starting positions at once, and the next line
        // does so for second_. The loads are unaligned, since the offsets are arbitrary. For a
        // text of 5 the loop needs 20 bytes, and the furthest one read is 15 + 4 = 19.
        __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + first_offset_));
        __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + second_));
        __m128i hits = _mm_and_si128(_mm_cmpeq_epi8(_mm_or_si128(a, first_mask), first_value),
                                     _mm_cmpeq_epi8(_mm_or_si128(b, second_mask), second_value));
        auto candidates = static_cast<unsigned>(_mm_movemask_epi8(hits));
        while (candidates != 0) {
            // Bit n stands for position p + n, so taking the lowest set bit first yields the
            // leftmost match; the line after the check clears that bit.
            const char* at = p + __builtin_ctz(candidates);
            if (matches_at(at)) return at;
            candidates &= candidates - 1;
        }
    }
    // At most 15 starting positions are left. There may be none, with text_.size() - 1 bytes
    // remaining, and then find_portable's loop does not run.
    return find_portable(p, end);
}

// Compiled for AVX2 whatever the flags of the rest of the program, so it may be entered only after
// the run-time check behind available().
__attribute__((target("avx2"))) const char* LiteralScan::find_avx2(const char* from, const char* end) const {
    const __m256i first_value = _mm256_set1_epi8(static_cast<char>(first_value_));
    const __m256i first_mask = _mm256_set1_epi8(static_cast<char>(first_mask_));
    const __m256i second_value = _mm256_set1_epi8(static_cast<char>(second_value_));
    const __m256i second_mask = _mm256_set1_epi8(static_cast<char>(second_mask_));
#define QCMD_HITS_AT(at)                                                                                     \
    _mm256_and_si256(                                                                                        \
        _mm256_cmpeq_epi8(                                                                                   \
            _mm256_or_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>((at) + first_offset_)),      \
                            first_mask),                                                                     \
            first_value),                                                                                    \
        _mm256_cmpeq_epi8(                                                                                   \
            _mm256_or_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>((at) + second_)), second_mask), \
            second_value))
    const char* p = from;
    // Two vectors a step, tested together: candidates are rare, and one
    // branch for 64 positions leaves the loop to the loads and compares.
    for (; end - p >= static_cast<std::ptrdiff_t>(64 + text_.size() - 1); p += 64) {
        __m256i low = QCMD_HITS_AT(p);
        __m256i high = QCMD_HITS_AT(p + 32);
        if (_mm256_testz_si256(_mm256_or_si256(low, high), _mm256_or_si256(low, high))) continue;
        // The cast to unsigned comes before the widening: movemask returns an int, and a hit in
        // bit 31 would otherwise be sign-extended over the upper half. A hit at p + 40 ends up as
        // bit 40.
        auto candidates = static_cast<std::uint64_t>(static_cast<unsigned>(_mm256_movemask_epi8(low))) |
                          static_cast<std::uint64_t>(static_cast<unsigned>(_mm256_movemask_epi8(high))) << 32;
        while (candidates != 0) {
            const char* at = p + __builtin_ctzll(candidates);
            if (matches_at(at)) return at;
            candidates &= candidates - 1;
        }
    }
    // Runs at most once, since the loop above leaves fewer than 64 + text_.size() - 1 bytes.
    for (; end - p >= static_cast<std::ptrdiff_t>(32 + text_.size() - 1); p += 32) {
        auto candidates = static_cast<unsigned>(_mm256_movemask_epi8(QCMD_HITS_AT(p)));
        while (candidates != 0) {
            const char* at = p + __builtin_ctz(candidates);
            if (matches_at(at)) return at;
            candidates &= candidates - 1;
        }
    }
#undef QCMD_HITS_AT
    // The rest is shorter than two steps of SSE2.
    return find_sse2(p, end);
}

__attribute__((target("avx512f,avx512bw"))) const char* LiteralScan::find_avx512(const char* from,
                                                                                const char* end) const {
    const __m512i first_value = _mm512_set1_epi8(static_cast<char>(first_value_));
    const __m512i first_mask = _mm512_set1_epi8(static_cast<char>(first_mask_));
    const __m512i second_value = _mm512_set1_epi8(static_cast<char>(second_value_));
    const __m512i second_mask = _mm512_set1_epi8(static_cast<char>(second_mask_));
// The compare of the first byte gives a 64-bit mask, under which the second compare is made; a bit
// survives only where both bytes agree, with no separate AND or movemask.
#define QCMD_HITS_AT(at)                                                                                   \
    _mm512_mask_cmpeq_epi8_mask(                                                                           \
        _mm512_cmpeq_epi8_mask(_mm512_or_si512(_mm512_loadu_si512((at) + first_offset_), first_mask), first_value), \
        _mm512_or_si512(_mm512_loadu_si512((at) + second_), second_mask), second_value)
    const char* p = from;
    for (; end - p >= static_cast<std::ptrdiff_t>(128 + text_.size() - 1); p += 128) {
        __mmask64 low = QCMD_HITS_AT(p);
        __mmask64 high = QCMD_HITS_AT(p + 64);
        if ((low | high) == 0) continue;
        // The lower half goes first to keep the leftmost match. The pair is bound by value, so
        // clearing bits changes a copy.
        for (auto [candidates, base] : {std::pair{low, p}, std::pair{high, p + 64}}) {
            while (candidates != 0) {
                const char* at = base + __builtin_ctzll(candidates);
                if (matches_at(at)) return at;
                candidates &= candidates - 1;
            }
        }
    }
#undef QCMD_HITS_AT
    // Fewer than 128 + text_.size() - 1 bytes remain, which the narrower scans finish in turn:
    // AVX2, SSE2, then byte by byte.
    return find_avx2(p, end);
}

#else

// These three give the switch in find something to call in a build without SSE2; available()
// refuses their paths there, so the constructor settles on portable.
const char* LiteralScan::find_sse2(const char* from, const char* end) const { return find_portable(from, end); }
const char* LiteralScan::find_avx2(const char* from, const char* end) const { return find_portable(from, end); }
const char* LiteralScan::find_avx512(const char* from, const char* end) const { return find_portable(from, end); }

#endif

}  // namespace qcmd
