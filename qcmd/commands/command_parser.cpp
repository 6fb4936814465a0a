// The one parser of command lines and batch lines: labels, '@', remarks, pipes, redirections, the command word.
#include "qcmd/commands/command_parser.h"

#include "qcmd/names/names.h"

#include <algorithm>

namespace qcmd {

namespace {

bool is_help_word(const Word& word) { return !word.quoted && word.value == "/?"; }

// "rem /?" asks for rem's help; any other text after rem is a remark.
bool is_remark_help(std::string_view remark) {
    if (remark.size() < 4 || !is_blank(remark[3])) return false;
    auto rest = without_leading_blanks(remark.substr(3));
    return rest.starts_with("/?") && (rest.size() == 2 || is_blank(rest[2]));
}

// The command word out of `parsed.words` into `parsed.name`, and the row of
// the table it names. The word ends at a slash when what stands before it is
// a built-in name ("dir/b", "find/I"); otherwise a slash belongs to a path.
void take_command_word(ParsedLine& parsed) {
    auto& words = parsed.words;
    auto& name = parsed.name;
    // Moved rather than copied, keeping the strings' storage for the next line.
    std::swap(name, words.front());
    std::rotate(words.begin(), words.begin() + 1, words.end());
    words.pop_back();
    parsed.builtin = nullptr;
    if (name.quoted) return;  // a quoted word names a file, never a built-in command
    std::string_view command = name.value;
    auto slash = command.find('/');
    if (slash != std::string_view::npos && slash > 0 && find_builtin(command.substr(0, slash))) {
        words.insert(words.begin(), Word{name.value.substr(slash), name.begin + slash, name.end, false});
        name.value.resize(slash);
        name.end = name.begin + slash;
        command = name.value;
    }
    // "echo." and what follows it is echo with its text.
    if (command.size() >= 5 && equals_ignoring_case(command.substr(0, 5), "echo.")) command = command.substr(0, 4);
    parsed.builtin = find_builtin(command);
}

}  // namespace

bool has_pipe(std::string_view line) {
    // Most lines have no '|' at all: one quick look tells.
    if (line.find('|') == std::string_view::npos) return false;
    bool in_quotes = false;
    for (char c : line) {
        if (c == '"') in_quotes = !in_quotes;
        if (c == '|' && !in_quotes) return true;
    }
    return false;
}

bool ParsedLine::appends_find_to_one_file() const {
    return action == LineAction::builtin && builtin->run == builtin_find && line.redirections.size() == 1 &&
           line.redirections[0].kind == RedirectionKind::Append &&
           line.redirections[0].target.find('\0') == std::string::npos;
}

void parse_command(std::string_view line, ParsedLine& parsed) {
    parsed.command = without_leading_blanks(line);
    parsed.shown = !parsed.command.empty() && parsed.command.front() != '@';
    parsed.builtin = nullptr;
    auto text = parsed.command;
    if (!text.empty() && text.front() == '@') text = without_leading_blanks(text.substr(1));
    if (text.empty()) {
        parsed.action = LineAction::nothing;
        return;
    }
    if (is_remark(text)) {
        parsed.action = LineAction::remark;
        if (is_remark_help(text)) {
            // Its help goes to the console: a remark's redirections are not looked at.
            parsed.action = LineAction::help;
            parsed.builtin = find_builtin("rem");
            parsed.line.text.clear();
            parsed.line.redirections.clear();
            parsed.words.clear();
            parsed.name.value.assign(text.substr(0, 3));
            parsed.name.begin = parsed.name.end = 0;
            parsed.name.quoted = false;
        }
        return;
    }
    if (has_pipe(text)) {
        parsed.action = LineAction::pipe;
        return;
    }
    if (!split_redirections(text, parsed.line)) {
        parsed.action = LineAction::syntax_error;
        return;
    }
    split_words(parsed.line.text, parsed.words);
    if (parsed.words.empty()) {
        parsed.action = LineAction::only_redirections;
        return;
    }
    take_command_word(parsed);
    if (!parsed.builtin)
        parsed.action = LineAction::not_builtin;
    else if (!parsed.words.empty() && is_help_word(parsed.words.front()) &&
             equals_ignoring_case(parsed.name.value, parsed.builtin->name))  // not "echo. /?"
        parsed.action = LineAction::help;
    else
        parsed.action = LineAction::builtin;
}

void parse_batch_line(std::string_view raw, const std::vector<std::string>& parameters,
                      EnvironmentBlock environment, ParsedLine& parsed) {
    raw = without_leading_blanks(raw);
    if (raw.empty() || raw.front() == ':') {
        parsed.command = {};
        parsed.shown = false;
        parsed.builtin = nullptr;
        parsed.action = LineAction::nothing;
        return;
    }
    expand_batch_line(raw, parameters, environment, parsed.expanded);
    parse_command(parsed.expanded, parsed);
}

bool LineShape::learn(std::string_view raw, const ParsedLine& parsed) {
    known_ = false;
    raw = without_leading_blanks(raw);
    if (parsed.action != LineAction::builtin || parsed.expanded != raw || raw.find('%') != std::string_view::npos)
        return false;
    // The last word in double quotes, standing alone: "name", nothing
    // outside its quotes, and no redirection taken out before its end.
    const auto& text = parsed.line.text;
    std::size_t index = parsed.words.size();
    while (index > 0 && !parsed.words[index - 1].quoted) --index;
    if (index == 0) return false;
    const auto& word = parsed.words[index - 1];
    if (word.end < word.begin + 2 || word.end > text.size() || text[word.begin] != '"' || text[word.end - 1] != '"' ||
        std::string_view(text).substr(word.begin + 1, word.end - word.begin - 2) != word.value ||
        word.value.find_first_of("\"%") != std::string::npos ||
        std::string_view(text).substr(0, word.end) != raw.substr(0, word.end))
        return false;
    learnt_.expanded = parsed.expanded;
    learnt_.command = {};
    learnt_.shown = parsed.shown;
    learnt_.action = parsed.action;
    learnt_.line = parsed.line;
    learnt_.name = parsed.name;
    learnt_.words = parsed.words;
    learnt_.builtin = parsed.builtin;
    prefix_ = word.begin + 1;
    suffix_ = raw.size() - (word.end - 1);
    word_ = index - 1;
    known_ = true;
    return true;
}

bool LineShape::matches(std::string_view raw) const {
    if (!known_) return false;
    raw = without_leading_blanks(raw);
    const std::string_view learnt(learnt_.expanded);
    if (raw.size() < prefix_ + suffix_ || raw.substr(0, prefix_) != learnt.substr(0, prefix_) ||
        raw.substr(raw.size() - suffix_) != learnt.substr(learnt.size() - suffix_))
        return false;
    auto name = raw.substr(prefix_, raw.size() - prefix_ - suffix_);
    // Two memchr: a loop over the name's bytes was two fifths of the
    // main thread's own work for a line of a search batch.
    return name.find('"') == std::string_view::npos && name.find('%') == std::string_view::npos;
}

bool LineShape::parse(std::string_view raw, ParsedLine& parsed) const {
    if (!matches(raw)) return false;
    raw = without_leading_blanks(raw);
    auto name = raw.substr(prefix_, raw.size() - prefix_ - suffix_);
    // The learnt line with the name changed: in the expanded line, in the
    // text without redirections, and in the word, whose end and the places
    // of any words after it move by the difference in length.
    const auto& learnt_word = learnt_.words[word_];
    auto old_length = learnt_word.value.size();
    parsed.expanded.assign(raw);
    parsed.command = parsed.expanded;
    parsed.shown = learnt_.shown;
    parsed.action = learnt_.action;
    parsed.builtin = learnt_.builtin;
    const auto& text = learnt_.line.text;
    parsed.line.text.assign(text, 0, prefix_);
    parsed.line.text.append(name);
    parsed.line.text.append(text, prefix_ + old_length, std::string::npos);
    parsed.line.redirections.resize(learnt_.line.redirections.size());
    for (std::size_t i = 0; i < learnt_.line.redirections.size(); ++i) {
        parsed.line.redirections[i].kind = learnt_.line.redirections[i].kind;
        parsed.line.redirections[i].target.assign(learnt_.line.redirections[i].target);
    }
    parsed.name.value.assign(learnt_.name.value);
    parsed.name.begin = learnt_.name.begin;
    parsed.name.end = learnt_.name.end;
    parsed.name.quoted = learnt_.name.quoted;
    parsed.words.resize(learnt_.words.size());
    auto shift = static_cast<std::ptrdiff_t>(name.size()) - static_cast<std::ptrdiff_t>(old_length);
    for (std::size_t i = 0; i < learnt_.words.size(); ++i) {
        const auto& from = learnt_.words[i];
        auto& to = parsed.words[i];
        to.quoted = from.quoted;
        to.begin = from.begin;
        to.end = from.end;
        if (i == word_) {
            to.value.assign(name);
            to.end = static_cast<std::size_t>(static_cast<std::ptrdiff_t>(from.end) + shift);
        } else {
            to.value.assign(from.value);
            if (i > word_) {
                to.begin = static_cast<std::size_t>(static_cast<std::ptrdiff_t>(from.begin) + shift);
                to.end = static_cast<std::size_t>(static_cast<std::ptrdiff_t>(from.end) + shift);
            }
        }
    }
    return true;
}

}  // namespace qcmd
