// A command line taken apart: its redirections, then its words.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qcmd {

enum class RedirectionKind { Input, Output, Append };

struct Redirection {
    RedirectionKind kind;
    std::string target;
};

// A command line with its redirections taken out. Only '<' and '>' outside
// double quotes redirect; everything else, quotes included, stays in `text`
// for the command to read.
struct CommandLine {
    std::string text;
    std::vector<Redirection> redirections;
};

// Returns nothing when a redirection has no file name.
std::optional<CommandLine> split_redirections(std::string_view line);
// The same into `result`, reusing its storage; false when a redirection has
// no file name.
bool split_redirections(std::string_view line, CommandLine& result);

struct Word {
    std::string value;     // the word without its quote characters
    std::size_t begin{0};  // where the word stands in the text, quotes included
    std::size_t end{0};
    bool quoted{false};
};

// Words are separated by blanks and tabs outside double quotes. A quote
// opens or closes a quoted part wherever it stands in a word.
std::vector<Word> split_words(std::string_view text);
// The same into `words`, reusing the storage of the words already there.
void split_words(std::string_view text, std::vector<Word>& words);

inline bool is_blank(char c) { return c == ' ' || c == '\t'; }

// `text` from its first byte that is not a blank on.
inline std::string_view without_leading_blanks(std::string_view text) {
    while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
    return text;
}

}  // namespace qcmd
