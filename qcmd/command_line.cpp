// A command line taken apart: its redirections, then its words.
#include "qcmd/command_line.h"

namespace qcmd {

// Takes a line apart character by character. split_redirections moves each < or > with its target
// into a list and leaves the other text with its quotes, which split_words needs to keep quoted
// blanks inside a word. A redirection without a target makes the whole line fail.
std::optional<CommandLine> split_redirections(std::string_view line)
{
    CommandLine result;
    bool in_quotes = false;
    std::size_t i = 0;
    while (i < line.size()) {
        char c = line[i];
        if (c == '"')
            in_quotes = !in_quotes;
        if (in_quotes || (c != '<' && c != '>')) {
            result.text.push_back(c);
            ++i;
            continue;
        }
        Redirection redirection { RedirectionKind::Input, {} };
        ++i;
        if (c == '>') {
            redirection.kind = RedirectionKind::Output;
            // For "dir >> a b" the kind becomes Append, the target "a", and the text left is "dir
            // " followed by " b".
            if (i < line.size() && line[i] == '>') {
                redirection.kind = RedirectionKind::Append;
                ++i;
            }
        }
        while (i < line.size() && is_blank(line[i]))
            ++i;
        bool target_quoted = false;
        while (i < line.size()) {
            char t = line[i];
            if (t == '"') {
                target_quoted = !target_quoted;
                ++i;
                continue;
            }
            // Quotes only switch blanks and < > off and are dropped, so "a b"c names the target a
            // bc.
            if (!target_quoted && (is_blank(t) || t == '<' || t == '>'))
                break;
            redirection.target.push_back(t);
            ++i;
        }
        if (redirection.target.empty())
            return std::nullopt;
        result.redirections.push_back(std::move(redirection));
    }
    return result;
}

std::vector<Word> split_words(std::string_view text)
{
    std::vector<Word> words;
    std::size_t i = 0;
    while (i < text.size()) {
        if (is_blank(text[i])) {
            ++i;
            continue;
        }
        Word word;
        // The offsets include the quotes that the value loses: "a b" at the start has begin 0, end
        // 5 and a three-character value.
        word.begin = i;
        bool in_quotes = false;
        while (i < text.size() && (in_quotes || !is_blank(text[i]))) {
            if (text[i] == '"') {
                in_quotes = !in_quotes;
                word.quoted = true;
            } else {
                word.value.push_back(text[i]);
            }
            ++i;
        }
        word.end = i;
        words.push_back(std::move(word));
    }
    return words;
}

}
