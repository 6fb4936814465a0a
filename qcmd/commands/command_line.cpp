// A command line taken apart: its redirections, then its words.
#include "qcmd/commands/command_line.h"

#include <cstring>

namespace qcmd {

namespace {

// The first of '"', '<' and '>' at or after `from`; runs of plain text are
// copied whole rather than a character at a time.
std::size_t find_special(std::string_view line, std::size_t from) {
    const auto* data = line.data();
    for (auto i = from; i < line.size(); ++i) {
        char c = data[i];
        if (c == '"' || c == '<' || c == '>') return i;
    }
    return line.size();
}

}  // namespace

bool split_redirections(std::string_view line, CommandLine& result) {
    result.text.clear();
    result.text.reserve(line.size());
    result.redirections.clear();
    bool in_quotes = false;
    std::size_t i = 0;
    while (i < line.size()) {
        if (in_quotes) {
            auto closing = line.find('"', i);
            auto end = closing == std::string_view::npos ? line.size() : closing + 1;
            result.text.append(line.data() + i, end - i);
            i = end;
            in_quotes = false;
            continue;
        }
        auto special = find_special(line, i);
        result.text.append(line.data() + i, special - i);
        i = special;
        if (i == line.size()) break;
        char c = line[i];
        if (c == '"') {
            result.text.push_back(c);
            in_quotes = true;
            ++i;
            continue;
        }
        Redirection redirection{RedirectionKind::Input, {}};
        ++i;
        if (c == '>') {
            redirection.kind = RedirectionKind::Output;
            if (i < line.size() && line[i] == '>') {
                redirection.kind = RedirectionKind::Append;
                ++i;
            }
        }
        while (i < line.size() && is_blank(line[i])) ++i;
        bool target_quoted = false;
        auto run_begin = i;
        while (i < line.size()) {
            char t = line[i];
            if (t == '"') {
                redirection.target.append(line.data() + run_begin, i - run_begin);
                target_quoted = !target_quoted;
                run_begin = ++i;
                continue;
            }
            if (!target_quoted && (is_blank(t) || t == '<' || t == '>')) break;
            ++i;
        }
        redirection.target.append(line.data() + run_begin, i - run_begin);
        if (redirection.target.empty()) return false;
        result.redirections.push_back(std::move(redirection));
    }
    return true;
}

std::optional<CommandLine> split_redirections(std::string_view line) {
    CommandLine result;
    if (!split_redirections(line, result)) return std::nullopt;
    return result;
}

void split_words(std::string_view text, std::vector<Word>& words) {
    // The words' strings are reused, so that a batch of similar lines
    // parses without allocating.
    std::size_t count = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        if (is_blank(text[i])) {
            ++i;
            continue;
        }
        if (count == words.size()) words.emplace_back();
        Word& word = words[count++];
        word.value.clear();
        word.begin = i;
        word.quoted = false;
        bool in_quotes = false;
        auto run_begin = i;
        while (i < text.size() && (in_quotes || !is_blank(text[i]))) {
            if (text[i] == '"') {
                word.value.append(text.data() + run_begin, i - run_begin);
                in_quotes = !in_quotes;
                word.quoted = true;
                run_begin = i + 1;
            }
            ++i;
        }
        word.value.append(text.data() + run_begin, i - run_begin);
        word.end = i;
    }
    words.resize(count);
}

std::vector<Word> split_words(std::string_view text) {
    std::vector<Word> words;
    split_words(text, words);
    return words;
}

}  // namespace qcmd
