// A command line taken apart: its redirections, then its words.
#include "qcmd/commands/command_line.h"

#include <array>
#include <cstring>

namespace qcmd {

namespace {

// What a byte is to the line's parse, looked up once instead of compared
// with each special character in turn: the loops below run over every byte
// of every batch line.
enum : unsigned char { kBlank = 1, kQuote = 2, kRedirect = 4 };

constexpr auto kByteClasses = [] {
    std::array<unsigned char, 256> classes{};
    classes[' '] = kBlank;
    classes['\t'] = kBlank;
    classes['"'] = kQuote;
    classes['<'] = kRedirect;
    classes['>'] = kRedirect;
    return classes;
}();

inline unsigned char byte_class(char c) { return kByteClasses[static_cast<unsigned char>(c)]; }

// The first byte at or after `from` of one of the classes in `mask`; runs of
// plain text are copied whole rather than a character at a time.
template <unsigned char mask>
std::size_t find_class(std::string_view line, std::size_t from) {
    const auto* data = line.data();
    for (auto i = from; i < line.size(); ++i) {
        if (byte_class(data[i]) & mask) return i;
    }
    return line.size();
}

// The first of '"', '<' and '>' at or after `from`.
std::size_t find_special(std::string_view line, std::size_t from) { return find_class<kQuote | kRedirect>(line, from); }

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
        // Unquoted runs end at a blank or a quote, quoted ones at the next
        // quote; each run is copied whole.
        for (;;) {
            auto end = find_class<kBlank | kQuote>(text, i);
            word.value.append(text.data() + i, end - i);
            i = end;
            if (i == text.size() || text[i] != '"') break;
            word.quoted = true;
            auto closing = text.find('"', i + 1);
            if (closing == std::string_view::npos) closing = text.size();
            word.value.append(text.data() + i + 1, closing - i - 1);
            i = closing == text.size() ? closing : closing + 1;
        }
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
