// The main routine: the start-up screen, the parameters, the file list and the
// search batch.
#pragma once

#include <string>
#include <string_view>

#include "support/runtime.h"
#include "support/text.h"

namespace app {

void main_routine(support::Runtime& runtime);

// The parameter line: the command tail without leading and trailing blanks,
// the ASCII letters in lower case.
support::Text parameter_line(std::string_view command_tail);

struct Parameters {
    support::Text files_pattern;
    support::Text search_text;
};

// Cuts both values out of the parameter line; both key positions are 1-based
// and non-zero. The values are not yet enclosed.
Parameters extract_parameters(std::string_view line, std::size_t files_key, std::size_t search_key);

// A double quote in front when the value is empty or does not begin with one,
// then one behind when it does not end with one.
support::Text enclose_in_quotes(std::string_view value);

// The dir command line for the files pattern (with its quotes); a quote
// inside the pattern, a CR and an LF are each written ?.
support::Text dir_command_line(std::string_view files_pattern);

// A search text with a CR or LF: no line of a file can hold it.
bool holds_line_end(std::string_view search_text);

// The lines of the search batch, made one after another in one buffer: the
// head with the search text is made once, and each list line is mended as it
// is copied in behind it.
class BatchLine {
public:
    explicit BatchLine(std::string_view search_text);
    // The batch line for a list line, valid until the next one is made; one
    // longer than a text string is error 5.
    std::string_view make(std::string_view list_line);

private:
    std::string buffer_;
    std::size_t head_ = 0;
};

// One line of the search batch for a list line.
support::Text batch_line(std::string_view search_text, std::string_view list_line);

}  // namespace app
