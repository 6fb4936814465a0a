// find's line filter: whole blocks read and searched, lines selected, letters folded for /I.
#include "qcmd/search/line_search.h"

#include "qcmd/io/output.h"
#include "qcmd/names/names.h"
#include "qcmd/os/fs.h"
#include "qcmd/os/libc_extras.h"
#include "qcmd/search/case_fold.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace qcmd {

namespace {

constexpr std::size_t kInitialCapacity = 256 * 1024;
constexpr std::size_t kStreamCapacity = 256 * 1024;  // the pieces of a line too long to hold

// Lower case for the ASCII letters and for the code page 437 letters that
// have both cases in the code page.
constexpr std::array<unsigned char, 256> make_cp437_lower() {
    std::array<unsigned char, 256> table{};
    for (int i = 0; i < 256; ++i) table[i] = static_cast<unsigned char>(i);
    for (int c = 'A'; c <= 'Z'; ++c) table[c] = static_cast<unsigned char>(c + 32);
    constexpr unsigned char kPairs[][2] = {
        {0x80, 0x87},  // C cedilla
        {0x9A, 0x81},  // U umlaut
        {0x90, 0x82},  // E acute
        {0x8E, 0x84},  // A umlaut
        {0x8F, 0x86},  // A ring
        {0x92, 0x91},  // AE
        {0x99, 0x94},  // O umlaut
        {0xA5, 0xA4},  // N tilde
    };
    for (const auto& pair : kPairs) table[pair[0]] = pair[1];
    return table;
}

constexpr auto kCp437Lower = make_cp437_lower();

const char* find_byte_reverse(const char* begin, const char* end, char byte) {
    auto size = static_cast<std::size_t>(end - begin);
    return static_cast<const char*>(::memrchr(begin, byte, size));
}

// Whether the block holds the character of UTF-8 that folds onto a letter
// of the text: the Kelvin sign (E2 84 AA, onto k) or the long s (C5 BF,
// onto s); `lead` is its first byte. memchr for it is many times faster
// than memmem, and only the characters whose letter the text has are looked
// for: a fold onto another letter cannot make a match.
bool holds_foldable(const char* data, std::size_t size, char lead) {
    const auto end = data + size;
    const char* tail = lead == '\xE2' ? "\x84\xAA" : "\xBF";
    const auto tail_size = lead == '\xE2' ? 2 : 1;
    for (auto p = data;
         (p = static_cast<const char*>(std::memchr(p, lead, static_cast<std::size_t>(end - p))));) {
        if (end - p > tail_size && std::memcmp(p + 1, tail, static_cast<std::size_t>(tail_size)) == 0) return true;
        ++p;
    }
    return false;
}

const char* find_byte(const char* begin, const char* end, char byte) {
    auto size = static_cast<std::size_t>(end - begin);
    return static_cast<const char*>(std::memchr(begin, byte, size));
}

}  // namespace

namespace {

// The ASCII fold; returns whether a byte of 128 or above was seen.
bool fold_ascii_and_check(const char* src, char* dst, std::size_t size) {
    // Eight bytes at a time: the fold is most of the work of a search with /I.
    // A byte is a capital when it is below 128 and its low seven bits lie in
    // 'A'..'Z'; adding the offsets below to seven-bit values cannot carry
    // into the next byte.
    constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
    constexpr std::uint64_t kHighBits = 0x80 * kOnes;
    std::uint64_t seen = 0;
    std::size_t i = 0;
    for (; i + 8 <= size; i += 8) {
        std::uint64_t word;
        std::memcpy(&word, src + i, 8);
        seen |= word;
        auto seven_bits = word & ~kHighBits;
        auto at_least_a = seven_bits + (0x80 - 'A') * kOnes;
        auto above_z = seven_bits + (0x7F - 'Z') * kOnes;
        auto capitals = (at_least_a ^ above_z) & ~word & kHighBits;
        word |= capitals >> 2;
        std::memcpy(dst + i, &word, 8);
    }
    for (; i < size; ++i) {
        auto c = static_cast<unsigned char>(src[i]);
        seen |= c;
        dst[i] = static_cast<char>(c + ((static_cast<unsigned char>(c - 'A') < 26) ? 32 : 0));
    }
    return (seen & kHighBits) != 0;
}

}  // namespace

void LineSearch::fold_ascii(const char* src, char* dst, std::size_t size) {
    fold_ascii_and_check(src, dst, size);
}

void LineSearch::fold_cp437(const char* src, char* dst, std::size_t size) {
    for (std::size_t i = 0; i < size; ++i)
        dst[i] = static_cast<char>(kCp437Lower[static_cast<unsigned char>(src[i])]);
}

LineSearch::LineSearch(std::string_view text, LineSearchOptions options, SearchBuffers& buffers)
    : needle_(text), options_(options), buffers_(buffers) {
    bool ascii = std::all_of(needle_.begin(), needle_.end(),
                             [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    bool utf8 = options_.code_page == 65001;
    if (!options_.ignore_case) {
        // Valid UTF-8 finds only whole characters by itself; a stray byte of
        // the text must not match inside a character of the file.
        if (utf8 && !is_valid_utf8(needle_.data(), needle_.size())) {
            fold_ = Fold::utf8;
            std::string marked(2 * needle_.size(), '\0');
            marked.resize(mark_invalid_utf8(needle_.data(), needle_.size(), marked.data()));
            needle_ = std::move(marked);
        }
        make_scans();
        return;
    }
    if (ascii) {
        // Bytes of 128 and above fold only onto each other, so an ASCII text
        // can be matched on ASCII-folded bytes; in UTF-8 only the Kelvin sign
        // and the long s fold onto ASCII letters (k and s).
        fold_ascii(needle_.data(), needle_.data(), needle_.size());
        kelvin_ = utf8 && needle_.find('k') != std::string::npos;
        long_s_ = utf8 && needle_.find('s') != std::string::npos;
        fold_ = kelvin_ || long_s_ ? Fold::ascii_checked : Fold::ascii;
    } else if (utf8) {
        fold_ = Fold::utf8;
        fold_case_ = true;
        std::string folded(2 * needle_.size(), '\0');
        folded.resize(fold_utf8(needle_.data(), needle_.size(), folded.data()));
        needle_ = std::move(folded);
    } else {
        fold_ = Fold::cp437;
        fold_cp437(needle_.data(), needle_.data(), needle_.size());
    }
    make_scans();
}

void LineSearch::make_scans() {
    bool ascii_case = fold_ == Fold::ascii || fold_ == Fold::ascii_checked;
    auto& scans = buffers_.scans;
    if (!scans.unfolded || scans.text != needle_ || scans.ascii_case != ascii_case ||
        scans.path != options_.scan_path) {
        scans.unfolded.emplace(needle_, ascii_case, options_.scan_path);
        scans.folded.emplace(needle_, false, options_.scan_path);
        scans.text = needle_;
        scans.ascii_case = ascii_case;
        scans.path = options_.scan_path;
    }
    unfolded_ = &*scans.unfolded;
    folded_ = &*scans.folded;
}

bool LineSearch::searched_unfolded(const char* data, std::size_t size) const {
    // An ASCII text with /I matches the bytes as they are where no character
    // of the block folds onto an ASCII letter: the scan ignores the case of
    // the ASCII letters itself, and every other byte folds onto itself.
    switch (fold_) {
    case Fold::none:
    case Fold::ascii:
        return true;
    case Fold::ascii_checked:
        return !(kelvin_ && holds_foldable(data, size, '\xE2')) && !(long_s_ && holds_foldable(data, size, '\xC5'));
    case Fold::cp437:
    case Fold::utf8:
        return false;
    }
    return false;
}

LineSearch::~LineSearch() = default;

// Made only when a block is folded: most searches never fold, and a block
// that is filled costs page faults for a small file.
void LineSearch::reserve_folded(std::size_t size) {
    if (buffers_.folded_capacity >= size) return;
    buffers_.folded = std::make_unique_for_overwrite<char[]>(size);
    buffers_.folded_capacity = size;
}

// Folds a block as the search text was folded. `same_length` tells whether
// every byte of the block is still at its place.
std::size_t LineSearch::fold_block(const char* data, std::size_t size, char* folded,
                                   bool& same_length) const {
    same_length = true;
    switch (fold_) {
    case Fold::none:
        break;
    case Fold::ascii:
        fold_ascii(data, folded, size);
        break;
    case Fold::cp437:
        fold_cp437(data, folded, size);
        break;
    case Fold::ascii_checked:
    case Fold::utf8: {
        if (!fold_case_ && fold_ == Fold::utf8) {
            same_length = false;
            return mark_invalid_utf8(data, size, folded);
        }
        // The block of an ASCII text holds a character that folds onto one
        // of its letters, or it would have been searched unfolded.
        if (fold_ == Fold::utf8) {
            // An ASCII block folds the same either way, and most blocks are.
            if (!fold_ascii_and_check(data, folded, size)) break;
        }
        same_length = false;
        return fold_utf8(data, size, folded);
    }
    }
    return size;
}

void LineSearch::select_line(const char* begin, const char* end, std::uint64_t number, Output& out,
                             LineSearchResult& result) {
    ++result.selected;
    if (options_.count_only) return;
    if (options_.numbered) {
        out.write('[');
        out.write_number(number);
        out.write(']');
    }
    out.write(std::string_view(begin, static_cast<std::size_t>(end - begin)));
    out.write("\r\n");
}

void LineSearch::select_lines(const char* begin, const char* end, Output& out, LineSearchResult& result) {
    std::uint64_t number = options_.numbered ? line_number(begin) : 0;
    while (begin < end) {
        auto newline = find_byte(begin, end, '\n');
        auto line_end = newline ? newline : end;
        auto content_end = line_end;
        if (content_end > begin && content_end[-1] == '\r') --content_end;
        select_line(begin, content_end, number++, out, result);
        begin = line_end + 1;
    }
}

// Scans a block of whole lines: every line in it ends with LF but perhaps
// the last one of the stream.
void LineSearch::scan(const char* data, std::size_t size, Output& out, LineSearchResult& result) {
    const char* haystack = data;
    std::size_t haystack_size = size;
    bool same_length = true;
    const LiteralScan* scanner = unfolded_;
    if (!searched_unfolded(data, size)) {
        reserve_folded(2 * buffers_.capacity);  // UTF-8 folding may take two bytes for one
        haystack = buffers_.folded.get();
        haystack_size = fold_block(data, size, buffers_.folded.get(), same_length);
        scanner = folded_;
    }
    counted_ = data;
    const auto end = data + size;
    const auto haystack_end = haystack + haystack_size;

    // Where a line of the haystack begins in the data: at the same offset
    // when the fold kept every byte in place; else the n-th line of the one
    // is the n-th line of the other, since no fold makes or takes a LF.
    const char* mapped_haystack = haystack;
    const char* mapped_data = data;
    auto to_data = [&](const char* haystack_line) {
        if (same_length) return data + (haystack_line - haystack);
        while (auto newline = find_byte(mapped_haystack, haystack_line, '\n')) {
            mapped_haystack = newline + 1;
            mapped_data = find_byte(mapped_data, end, '\n') + 1;
        }
        return mapped_data;
    };

    const char* line_begin = data;  // nothing before it is left to look at
    const char* haystack_line_begin = haystack;
    const char* search = haystack;
    while (haystack_line_begin < haystack_end) {
        auto match = scanner->find(search, haystack_end);
        if (!match) {
            if (options_.invert) select_lines(line_begin, end, out, result);
            break;
        }
        auto previous_newline = find_byte_reverse(haystack_line_begin, match, '\n');
        auto match_line = previous_newline ? previous_newline + 1 : haystack_line_begin;
        auto newline = find_byte(match, haystack_end, '\n');
        auto match_line_end = newline ? newline : haystack_end;
        auto content_end = match_line_end;
        if (content_end > match_line && content_end[-1] == '\r') --content_end;
        if (match + needle_.size() > content_end) {
            // Only a search text with a CR can reach into the line end.
            search = match + 1;
            continue;
        }
        auto line = to_data(match_line);
        const char* line_end;
        if (same_length) {
            line_end = data + (match_line_end - haystack);
        } else {
            auto data_newline = find_byte(line, end, '\n');
            line_end = data_newline ? data_newline : end;
        }
        if (options_.invert) {
            select_lines(line_begin, line, out, result);
        } else {
            auto line_content_end = line_end;
            if (line_content_end > line && line_content_end[-1] == '\r') --line_content_end;
            auto number = options_.numbered ? line_number(line) : 0;
            select_line(line, line_content_end, number, out, result);
        }
        line_begin = line_end + 1;
        haystack_line_begin = search = match_line_end + 1;
    }
    if (options_.numbered) line_number(end);
}

// Line numbers are counted lazily, only as far as the lines that are selected.
std::uint64_t LineSearch::line_number(const char* line_begin) {
    lines_before_ += static_cast<std::uint64_t>(std::count(counted_, line_begin, '\n'));
    counted_ = line_begin;
    return lines_before_ + 1;
}

// A line that filled the whole buffer: the first kMaxLineBytes of it stay
// in `data` for writing, the rest streams through a block of its own and is
// searched as it comes, with the end of each piece kept for a match that
// spans two pieces. Returns false when the stream ended with the line; else
// `length` bytes after its LF are at the start of `data`.
bool LineSearch::run_long_line(int fd, Output& out, std::uint64_t& limit, std::size_t& length,
                               LineSearchResult& result) {
    auto& buffers = buffers_;
    if (!buffers.stream) buffers.stream = std::make_unique_for_overwrite<char[]>(kStreamCapacity + 4);
    // The piece kept in front and up to 2 bytes for each byte folded.
    reserve_folded(2 * kMaxLineBytes + needle_.size());
    auto* data = buffers.data.get();
    auto* stream = buffers.stream.get();
    auto* haystack = buffers.folded.get();
    bool matched = false;
    std::size_t kept = 0;  // folded bytes kept from the piece before
    const auto keep = needle_.empty() ? 0 : needle_.size() - 1;

    // Searches a piece; returns how much of it was taken (a character cut off
    // at its end is left for the next one).
    auto search_piece = [&](const char* piece, std::size_t size, bool last) {
        if (matched) return size;
        std::size_t taken = size;
        std::size_t folded;
        switch (fold_) {
        case Fold::none:
            std::memcpy(haystack + kept, piece, size);
            folded = size;
            break;
        case Fold::ascii:
            fold_ascii(piece, haystack + kept, size);
            folded = size;
            break;
        case Fold::cp437:
            fold_cp437(piece, haystack + kept, size);
            folded = size;
            break;
        default:
            folded = fold_case_ || fold_ == Fold::ascii_checked
                         ? fold_utf8(piece, size, haystack + kept, last, &taken)
                         : mark_invalid_utf8(piece, size, haystack + kept, last, &taken);
            break;
        }
        auto total = kept + folded;
        matched = folded_->find(haystack, haystack + total) != nullptr;
        kept = std::min(keep, total);
        std::memmove(haystack, haystack + total - kept, kept);
        return taken;
    };

    auto taken = search_piece(data, length, false);
    std::size_t pending = length - taken;
    std::memcpy(stream, data + taken, pending);
    bool longer = false;         // the line goes on after what `data` holds
    const char* rest = nullptr;  // what follows its LF
    std::size_t rest_length = 0;
    for (;;) {
        auto room = std::min<std::uint64_t>(kStreamCapacity, limit);
        if (room == 0) result.reached_limit = true;
        auto reading = room == 0 ? Result<std::size_t>(0)
                                 : fs::read(fd, stream + pending, static_cast<std::size_t>(room));
        if (!reading) {
            result.read_error = reading.error();
            return false;
        }
        auto got = *reading;
        if (got == 0) {
            search_piece(stream, pending, true);
            break;
        }
        limit -= static_cast<std::uint64_t>(got);
        auto filled = pending + static_cast<std::size_t>(got);
        if (auto newline = find_byte(stream + pending, stream + filled, '\n')) {
            auto content_end = newline;
            if (content_end > stream && content_end[-1] == '\r') --content_end;
            longer = longer || content_end > stream + pending;
            search_piece(stream, static_cast<std::size_t>(content_end - stream), true);
            rest = newline + 1;
            rest_length = static_cast<std::size_t>(stream + filled - rest);
            break;
        }
        longer = true;
        taken = search_piece(stream, filled, false);
        pending = filled - taken;
        std::memmove(stream, stream + taken, pending);
    }
    if (matched != options_.invert) {
        select_line(data, data + kMaxLineBytes, lines_before_ + 1, out, result);
        if (longer) ++result.lines_cut;
    }
    ++lines_before_;
    if (!rest) return false;
    std::memcpy(data, rest, rest_length);
    length = rest_length;
    return true;
}

LineSearchResult LineSearch::run(int fd, Output& out, std::uint64_t limit) {
    LineSearchResult result;
    auto& buffers = buffers_;
    if (!buffers.data) {
        buffers.capacity = kInitialCapacity;
        // Not filled: a small file touches only the pages it is read into.
        buffers.data = std::make_unique_for_overwrite<char[]>(buffers.capacity);
    }
    lines_before_ = 0;
    std::size_t length = 0;  // bytes of an unfinished line kept at the start
    for (;;) {
        if (length == buffers.capacity) {
            if (buffers.capacity == kMaxLineBytes) {
                if (!run_long_line(fd, out, limit, length, result)) break;
                // What came after its LF may hold whole lines.
                auto* data = buffers.data.get();
                if (auto last_newline = find_byte_reverse(data, data + length, '\n')) {
                    auto complete = static_cast<std::size_t>(last_newline - data) + 1;
                    scan(data, complete, out, result);
                    length -= complete;
                    std::memmove(data, data + complete, length);
                }
                continue;
            }
            // One line longer than the buffer: make room for all of it.
            auto capacity = std::min(buffers.capacity * 2, kMaxLineBytes);
            auto data = std::make_unique_for_overwrite<char[]>(capacity);
            std::memcpy(data.get(), buffers.data.get(), length);
            buffers.data = std::move(data);
            buffers.capacity = capacity;
        }
        auto* data = buffers.data.get();
        auto room = std::min<std::uint64_t>(buffers.capacity - length, limit);
        if (room == 0) result.reached_limit = true;
        auto reading =
            room == 0 ? Result<std::size_t>(0) : fs::read(fd, data + length, static_cast<std::size_t>(room));
        if (!reading) {
            result.read_error = reading.error();
            break;
        }
        auto got = *reading;
        if (got == 0) {
            if (length > 0) scan(data, length, out, result);
            break;
        }
        limit -= static_cast<std::uint64_t>(got);
        auto filled = length + static_cast<std::size_t>(got);
        auto last_newline = find_byte_reverse(data + length, data + filled, '\n');
        if (!last_newline) {
            length = filled;
            continue;
        }
        auto complete = static_cast<std::size_t>(last_newline - data) + 1;
        scan(data, complete, out, result);
        length = filled - complete;
        std::memmove(data, data + complete, length);
    }
    return result;
}

}  // namespace qcmd
