// The find command.
#pragma once

#include "qcmd/command.h"
#include "qcmd/line_search.h"

#include <optional>
#include <string>
#include <string_view>

namespace qcmd {

// find "TEXT" [/I] [/V] [/C] [/N] [FILE...]; `code_page` decides what /I folds.
int run_find(Arguments const& arguments, Streams& streams, SearchBuffers& buffers, int code_page);

// The search text of a word that begins with a double quote: up to the next
// lone double quote, with each doubled one standing for itself. Returns
// nothing when anything follows the closing quote.
std::optional<std::string> parse_quoted_text(std::string_view raw);

}
