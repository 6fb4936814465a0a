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

}  // namespace qcmd
