// find's line filter over a stream, with the buffers it reuses.
#pragma once

#include <climits>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qcmd/os/fs.h"
#include "qcmd/search/literal_scan.h"

namespace qcmd {

class Output;

struct LineSearchOptions {
    bool ignore_case{false};  // /I
    bool invert{false};       // /V
    bool count_only{false};   // /C
    bool numbered{false};     // /N
    int code_page{437};       // what /I folds: 437 or 65001 (UTF-8)
    ScanPath scan_path{ScanPath::best};  // forced only by tests and benchmarks
};

struct LineSearchResult {
    std::uint64_t selected{0};   // lines written (or counted with /C)
    int read_error{0};           // errno of a failed read, 0 if none
    bool reached_limit{false};   // reading stopped at the limit, not at the end
    std::uint64_t lines_cut{0};  // lines written with only their first kMaxLineBytes
};

// The blocks that a search reads into. They outlive one search, since a
// batch runs a search per file and fresh buffers would cost page faults each time.
struct SearchBuffers {
    std::unique_ptr<char[]> data;
    std::unique_ptr<char[]> folded;
    std::unique_ptr<char[]> stream;  // the rest of a line too long for `data`
    std::size_t capacity{0};
    std::size_t folded_capacity{0};
    // The file words of a find line, kept for the next line's.
    std::vector<const std::string*> files;
    // Set while a run of search lines holds its directories open: find then
    // looks its files up from `names`, which the run closes at its end.
    bool hold_directories{false};
    fs::NameBase names;
    std::uint64_t run{0};  // the run `names` belongs to
    std::vector<std::string_view> opened_ahead;  // the names of the lines begun together
    // The files searched, closed when done with them.
    fs::LaterCloses closes;
    // The scans of the last search text, kept for the next one: the lines
    // of a batch mostly look for the same text, and a file is often smaller
    // than the making of its scans.
    struct Scans {
        std::string text;
        bool ascii_case{false};
        ScanPath path{ScanPath::best};
        std::optional<LiteralScan> unfolded;
        std::optional<LiteralScan> folded;
    } scans;
};

// The line filter of `find`: reads a stream in large blocks and writes the
// selected lines, each followed by CR LF. A line ends at LF; a CR just before
// the LF is not part of it. Blocks are searched whole, so the cost is one
// pass over the bytes plus the lines written, not a call per line.
//
// Memory stays bounded whatever the input: a line of up to kMaxLineBytes is
// held whole; a longer one is searched whole as it streams by, and written
// with its first kMaxLineBytes only.
class LineSearch {
public:
    static constexpr std::size_t kMaxLineBytes = 1024 * 1024;

    LineSearch(std::string_view text, LineSearchOptions options, SearchBuffers& buffers);
    ~LineSearch();

    // Reads to the end of the stream, or `limit` bytes at most.
    LineSearchResult run(int fd, Output& out, std::uint64_t limit = UINT64_MAX);

    // Folds [src, src+size) into dst as the search sees it with /I.
    static void fold_ascii(const char* src, char* dst, std::size_t size);
    static void fold_cp437(const char* src, char* dst, std::size_t size);

private:
    enum class Fold {
        none,
        ascii,
        ascii_checked,  // ASCII, unless the block holds a character that folds onto an ASCII letter
        cp437,
        utf8,
    };

    void make_scans();
    void reserve_folded(std::size_t size);
    std::size_t fold_block(const char* data, std::size_t size, char* folded, bool& same_length) const;
    bool run_long_line(int fd, Output& out, std::uint64_t& limit, std::size_t& length, LineSearchResult&);
    void scan(const char* data, std::size_t size, Output& out, LineSearchResult&);
    // Whether a block can be searched as it is, without a fold pass.
    bool searched_unfolded(const char* data, std::size_t size) const;
    void select_line(const char* begin, const char* end, std::uint64_t number, Output& out,
                     LineSearchResult&);
    void select_lines(const char* begin, const char* end, Output& out, LineSearchResult&);
    std::uint64_t line_number(const char* line_begin);

    std::string needle_;
    LineSearchOptions options_;
    Fold fold_{Fold::none};
    bool fold_case_{false};          // for Fold::utf8: also fold case, not only mark invalid bytes
    // For Fold::ascii_checked: the text has a k (onto which the Kelvin sign
    // folds), an s (onto which the long s folds).
    bool kelvin_{false};
    bool long_s_{false};
    std::uint64_t lines_before_{0};  // lines of the stream before counted_
    const char* counted_{nullptr};

    SearchBuffers& buffers_;
    // The scan of the bytes as they are (an ASCII text with /I ignores the
    // case of letters by itself), and the exact scan of a folded haystack;
    // both held by the buffers.
    const LiteralScan* unfolded_{nullptr};
    const LiteralScan* folded_{nullptr};
};

}  // namespace qcmd
