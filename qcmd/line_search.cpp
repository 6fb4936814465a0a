// find's line filter: whole blocks read and searched, lines selected, letters folded for /I.
#include "qcmd/line_search.h"

#include "qcmd/fs.h"
#include "qcmd/output.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

namespace qcmd {

namespace {

constexpr std::size_t initial_capacity = 256 * 1024;

// Lower case for the ASCII letters and for the code page 437 letters that
// have both cases in the code page.
constexpr std::array<unsigned char, 256> make_cp437_lower()
{
    std::array<unsigned char, 256> table {};
    for (int i = 0; i < 256; ++i)
        table[i] = static_cast<unsigned char>(i);
    for (int c = 'A'; c <= 'Z'; ++c)
        table[c] = static_cast<unsigned char>(c + 32);
    constexpr unsigned char pairs[][2] = {
        { 0x80, 0x87 }, // C cedilla
        { 0x9A, 0x81 }, // U umlaut
        { 0x90, 0x82 }, // E acute
        { 0x8E, 0x84 }, // A umlaut
        { 0x8F, 0x86 }, // A ring
        { 0x92, 0x91 }, // AE
        { 0x99, 0x94 }, // O umlaut
        { 0xA5, 0xA4 }, // N tilde
    };
    for (auto const& pair : pairs)
        table[pair[0]] = pair[1];
    return table;
}

constexpr auto cp437_lower = make_cp437_lower();

char const* find_byte_reverse(char const* begin, char const* end, char byte)
{
    auto size = static_cast<std::size_t>(end - begin);
    return static_cast<char const*>(::memrchr(begin, byte, size));
}

char const* find_byte(char const* begin, char const* end, char byte)
{
    auto size = static_cast<std::size_t>(end - begin);
    return static_cast<char const*>(std::memchr(begin, byte, size));
}

}

void LineSearch::fold_ascii(char const* src, char* dst, std::size_t size)
{
    // Eight bytes at a time: the fold is most of the work of a search with /I.
    // A byte is a capital when it is below 128 and its low seven bits lie in
    // 'A'..'Z'; adding the offsets below to seven-bit values cannot carry
    // into the next byte.
    constexpr std::uint64_t ones = 0x0101010101010101ULL;
    constexpr std::uint64_t high_bits = 0x80 * ones;
    std::size_t i = 0;
    for (; i + 8 <= size; i += 8) {
        std::uint64_t word;
        std::memcpy(&word, src + i, 8);
        auto seven_bits = word & ~high_bits;
        auto at_least_a = seven_bits + (0x80 - 'A') * ones;
        auto above_z = seven_bits + (0x7F - 'Z') * ones;
        auto capitals = (at_least_a ^ above_z) & ~word & high_bits;
        word |= capitals >> 2;
        std::memcpy(dst + i, &word, 8);
    }
    for (; i < size; ++i) {
        auto c = static_cast<unsigned char>(src[i]);
        dst[i] = static_cast<char>(c + ((static_cast<unsigned char>(c - 'A') < 26) ? 32 : 0));
    }
}

void LineSearch::fold_cp437(char const* src, char* dst, std::size_t size)
{
    for (std::size_t i = 0; i < size; ++i)
        dst[i] = static_cast<char>(cp437_lower[static_cast<unsigned char>(src[i])]);
}

LineSearch::LineSearch(std::string_view text, LineSearchOptions options, SearchBuffers& buffers)
    : m_needle(text)
    , m_options(options)
    , m_buffers(buffers)
{
    if (m_options.ignore_case) {
        // Bytes of 128 and above in the text fold only onto each other, so
        // a search text without them can be matched on ASCII-folded bytes.
        m_needs_cp437 = std::any_of(m_needle.begin(), m_needle.end(),
            [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
        if (m_needs_cp437)
            fold_cp437(m_needle.data(), m_needle.data(), m_needle.size());
        else
            fold_ascii(m_needle.data(), m_needle.data(), m_needle.size());
    }
}

LineSearch::~LineSearch() = default;

char const* LineSearch::find_match(char const* from, char const* end) const
{
    auto size = static_cast<std::size_t>(end - from);
    if (m_needle.empty())
        return from;
    if (m_needle.size() == 1)
        return static_cast<char const*>(std::memchr(from, m_needle[0], size));
    return static_cast<char const*>(::memmem(from, size, m_needle.data(), m_needle.size()));
}

void LineSearch::select_line(char const* begin, char const* end, std::uint64_t number, Output& out, LineSearchResult& result)
{
    ++result.selected;
    if (m_options.count_only)
        return;
    if (m_options.numbered) {
        out.write('[');
        out.write_number(number);
        out.write(']');
    }
    out.write(std::string_view(begin, static_cast<std::size_t>(end - begin)));
    out.write("\r\n");
}

void LineSearch::select_lines(char const* begin, char const* end, Output& out, LineSearchResult& result)
{
    std::uint64_t number = m_options.numbered ? line_number(begin) : 0;
    while (begin < end) {
        auto newline = find_byte(begin, end, '\n');
        auto line_end = newline ? newline : end;
        auto content_end = line_end;
        if (content_end > begin && content_end[-1] == '\r')
            --content_end;
        select_line(begin, content_end, number++, out, result);
        begin = line_end + 1;
    }
}

// Scans a block of whole lines: every line in it ends with LF but perhaps
// the last one of the stream.
void LineSearch::scan(char const* data, std::size_t size, Output& out, LineSearchResult& result)
{
    char const* haystack = data;
    if (m_options.ignore_case) {
        if (m_needs_cp437)
            fold_cp437(data, m_buffers.folded.get(), size);
        else
            fold_ascii(data, m_buffers.folded.get(), size);
        haystack = m_buffers.folded.get();
    }
    m_counted = data;
    auto const end = data + size;
    auto to_data = [&](char const* in_haystack) { return data + (in_haystack - haystack); };

    char const* line_begin = data; // nothing before it is left to look at
    char const* search = data;
    while (line_begin < end) {
        auto match_in_haystack = find_match(haystack + (search - data), haystack + size);
        if (!match_in_haystack) {
            if (m_options.invert)
                select_lines(line_begin, end, out, result);
            break;
        }
        auto match = to_data(match_in_haystack);
        auto previous_newline = find_byte_reverse(line_begin, match, '\n');
        auto match_line = previous_newline ? previous_newline + 1 : line_begin;
        auto newline = find_byte(match, end, '\n');
        auto match_line_end = newline ? newline : end;
        auto content_end = match_line_end;
        if (content_end > match_line && content_end[-1] == '\r')
            --content_end;
        if (match + m_needle.size() > content_end) {
            // Only a search text with a CR can reach into the line end.
            search = match + 1;
            continue;
        }
        if (m_options.invert) {
            select_lines(line_begin, match_line, out, result);
        } else {
            auto number = m_options.numbered ? line_number(match_line) : 0;
            select_line(match_line, content_end, number, out, result);
        }
        line_begin = search = match_line_end + 1;
    }
    if (m_options.numbered)
        line_number(end);
}

// Line numbers are counted lazily, only as far as the lines that are selected.
std::uint64_t LineSearch::line_number(char const* line_begin)
{
    m_lines_before += static_cast<std::uint64_t>(std::count(m_counted, line_begin, '\n'));
    m_counted = line_begin;
    return m_lines_before + 1;
}

LineSearchResult LineSearch::run(int fd, Output& out, std::uint64_t limit)
{
    LineSearchResult result;
    auto& buffers = m_buffers;
    if (!buffers.data) {
        buffers.capacity = initial_capacity;
        buffers.data = std::make_unique<char[]>(buffers.capacity);
    }
    m_lines_before = 0;
    std::size_t length = 0; // bytes of an unfinished line kept at the start
    for (;;) {
        if (length == buffers.capacity) {
            // One line longer than the buffer: make room for all of it.
            auto capacity = buffers.capacity * 2;
            auto data = std::make_unique<char[]>(capacity);
            std::memcpy(data.get(), buffers.data.get(), length);
            buffers.data = std::move(data);
            buffers.capacity = capacity;
        }
        if (m_options.ignore_case && buffers.folded_capacity < buffers.capacity) {
            buffers.folded = std::make_unique<char[]>(buffers.capacity);
            buffers.folded_capacity = buffers.capacity;
        }
        auto* data = buffers.data.get();
        auto room = std::min<std::uint64_t>(buffers.capacity - length, limit);
        auto got = room == 0 ? 0 : fs::read(fd, data + length, static_cast<std::size_t>(room));
        if (got < 0) {
            result.read_error = errno;
            break;
        }
        if (got == 0) {
            if (length > 0)
                scan(data, length, out, result);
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

}
