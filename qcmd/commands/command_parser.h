// The one parser of command lines and batch lines: what a line runs, as the table of built-in commands says.
#pragma once

#include "qcmd/commands/batch_line.h"
#include "qcmd/commands/builtin.h"
#include "qcmd/commands/command_line.h"

#include <string>
#include <string_view>
#include <vector>

namespace qcmd {

// What a line runs.
enum class LineAction {
    nothing,            // an empty line, a label, '@' alone
    remark,             // rem and anything after it
    builtin,            // a row of the table, with its words
    help,               // a row of the table followed by /?: its help
    not_builtin,        // no row: a batch file, or an unknown command
    only_redirections,  // their files are made, nothing runs
    syntax_error,       // a redirection without a file name
    pipe,               // a '|' outside double quotes, which qcmd does not have
};

// A line taken apart, once, for the one-at-a-time run and the search
// pipeline alike. Its storage is kept from line to line: once its strings
// have grown to a batch's lines, a line parses without allocating.
struct ParsedLine {
    std::string expanded;      // a batch line after its replacements
    std::string_view command;  // the command as it is shown when echoed
    bool shown{false};         // not hidden by '@'
    LineAction action{LineAction::nothing};
    // The rest holds this line only where `action` says there is a command
    // (builtin, help, not_builtin, only_redirections).
    CommandLine line;         // the text without its redirections, and the redirections
    Word name;                // the command word as typed (offsets into line.text)
    std::vector<Word> words;  // the words after it
    const BuiltinCommand* builtin{nullptr};

    // find with its output appended to one file: a line whose search may
    // run ahead of its turn.
    bool appends_find_to_one_file() const;
};

// A command line, as "/C LINE", standard input and a batch line after its
// replacements give it. `parsed.command` refers to `line`.
void parse_command(std::string_view line, ParsedLine& parsed);

// A batch line: a label is nothing; the % replacements are made into
// `parsed.expanded`, which is then parsed as a command line.
void parse_batch_line(std::string_view raw, const std::vector<std::string>& parameters,
                      EnvironmentBlock environment, ParsedLine& parsed);

// The shape of a batch line whose last word in double quotes is a file's
// name: the bytes before that name and after it. A line of the same shape,
// whose name holds neither '"' nor '%', means what the line it was learnt
// from means with that one word changed, so it is taken apart by copying,
// without the parse: a search batch is many lines of one shape.
class LineShape {
public:
    // From a batch line and what parse_batch_line made of it; false (and no
    // shape) when the line has no such word, or has a '%'.
    bool learn(std::string_view raw, const ParsedLine& parsed);
    void forget() { known_ = false; }
    // A batch line of this shape into `parsed`, exactly as parse_batch_line
    // would make it; false, and `parsed` untouched, for any other line.
    bool parse(std::string_view raw, ParsedLine& parsed) const;
    // Whether parse would take `raw`: the look without the copying.
    bool matches(std::string_view raw) const;
    // The name in a line that matches: the word that parse changes.
    std::string_view name_in(std::string_view raw) const {
        raw = without_leading_blanks(raw);
        return raw.substr(prefix_, raw.size() - prefix_ - suffix_);
    }
    // Whether that word is the last one of the line, which for find is its
    // one file.
    bool name_is_last_word() const { return known_ && word_ + 1 == learnt_.words.size(); }
    // What parse makes `shown` and `command` of such a line.
    bool shown() const { return learnt_.shown; }
    static std::string_view command(std::string_view raw) { return without_leading_blanks(raw); }

private:
    bool known_{false};
    ParsedLine learnt_;
    std::size_t prefix_{0};  // the line's bytes up to the name, its quote included
    std::size_t suffix_{0};  // those from the name's closing quote on
    std::size_t word_{0};    // the name's place in `words`
};

// A '|' outside double quotes: a pipe on DOS, and a line qcmd refuses.
bool has_pipe(std::string_view line);

}  // namespace qcmd
