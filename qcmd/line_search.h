// find's line filter over a stream, with the buffers it reuses.
#pragma once

#include <cstddef>
#include <cstdint>
#include <climits>
#include <memory>
#include <string>
#include <string_view>

namespace qcmd {

class Output;

struct LineSearchOptions {
    bool ignore_case { false }; // /I
    bool invert { false };      // /V
    bool count_only { false };  // /C
    bool numbered { false };    // /N
};

struct LineSearchResult {
    std::uint64_t selected { 0 }; // lines written (or counted with /C)
    int read_error { 0 };         // errno of a failed read, 0 if none
};

// The blocks that a search reads into. They outlive one search, since a
// batch runs a search per file and fresh buffers would cost page faults each time.
struct SearchBuffers {
    std::unique_ptr<char[]> data;
    std::unique_ptr<char[]> folded;
    std::size_t capacity { 0 };
    std::size_t folded_capacity { 0 };
};

// The line filter of `find`: reads a stream in large blocks and writes the
// selected lines, each followed by CR LF. A line ends at LF; a CR just before
// the LF is not part of it. Blocks are searched whole, so the cost is one
// pass over the bytes plus the lines written, not a call per line.
class LineSearch {
public:
    LineSearch(std::string_view text, LineSearchOptions options, SearchBuffers& buffers);
    ~LineSearch();

    // Reads to the end of the stream, or `limit` bytes at most.
    LineSearchResult run(int fd, Output& out, std::uint64_t limit = UINT64_MAX);

    // Folds [src, src+size) into dst as the search sees it with /I.
    static void fold_ascii(char const* src, char* dst, std::size_t size);
    static void fold_cp437(char const* src, char* dst, std::size_t size);

private:
    void scan(char const* data, std::size_t size, Output& out, LineSearchResult&);
    char const* find_match(char const* from, char const* end) const;
    void select_line(char const* begin, char const* end, std::uint64_t number, Output& out, LineSearchResult&);
    void select_lines(char const* begin, char const* end, Output& out, LineSearchResult&);
    std::uint64_t line_number(char const* line_begin);

    std::string m_needle;
    LineSearchOptions m_options;
    bool m_needs_cp437 { false };
    std::uint64_t m_lines_before { 0 }; // lines of the stream before m_counted
    char const* m_counted { nullptr };

    SearchBuffers& m_buffers;
};

}
