// The find command.
#pragma once

#include "qcmd/commands/command.h"
#include "qcmd/os/fs.h"
#include "qcmd/search/line_search.h"

#include <optional>
#include <string>
#include <string_view>

namespace qcmd {

// Asked by a search made ahead of its turn before it opens and before it
// reads a file: it may go on only where going early has no effect and reads
// what the search would read in turn.
class SearchGate {
public:
    virtual bool may_open(const std::string& path) const = 0;
    virtual bool may_read(const fs::Status& status) const = 0;

protected:
    ~SearchGate() = default;
};

// What run_find returns when the gate stopped it; it has then written
// nothing that counts, and the line is to be run again in its turn.
constexpr int kFindStoppedByGate = -1;

// find "TEXT" [/I] [/V] [/C] [/N] [FILE...]; `code_page` decides what /I folds.
int run_find(const Arguments& arguments, Streams& streams, SearchBuffers& buffers, int code_page,
             const SearchGate* gate = nullptr);

// The search text of a word that begins with a double quote: up to the next
// lone double quote, with each doubled one standing for itself. Returns
// nothing when anything follows the closing quote.
std::optional<std::string> parse_quoted_text(std::string_view raw);

}  // namespace qcmd
