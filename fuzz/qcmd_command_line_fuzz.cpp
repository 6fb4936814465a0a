// qcmd's command-line parser over any line: redirections taken out, words,
// switches, the quoted search text of find, the batch-line replacements and
// the parsed line that both runs of a batch use. Besides not crashing, the
// parts must fit together: what is left after the redirections holds none,
// every redirection target survives being written back in quotes, every word
// is the text at its place with its quotes removed, any search text comes
// back from its quoted form, and a line parsed into storage that held
// another line reads as one parsed afresh.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/report.h"
#include "qcmd/commands/batch_line.h"
#include "qcmd/commands/command.h"
#include "qcmd/commands/command_line.h"
#include "qcmd/commands/command_parser.h"
#include "qcmd/commands/find.h"

namespace {

using fuzz::check;

// Drops each quote byte wherever it stands, so a"b c" gives ab c. This is the expected value that
// check_words holds a word against.
std::string without_quotes(std::string_view s) {
    std::string out;
    for (char c : s)
        if (c != '"') out.push_back(c);
    return out;
}

// Each comparison adds 0 or 1. An odd count means a quote is still open where the text ends, so
// anything appended would stand inside it.
bool quotes_balanced(std::string_view s) {
    std::size_t n = 0;
    for (char c : s) n += c == '"';
    return n % 2 == 0;
}

// Indexed by a redirection's kind cast to int, so the order must follow the values of that
// enumeration.
const char* kOperator[] = {"<", ">", ">>"};

void check_redirections(std::string_view line) {
    auto split = qcmd::split_redirections(line);
    // A line may be refused; then there are no parts to compare.
    if (!split) return;
    // The text is what stands outside the redirections, in order.
    std::size_t at = 0;
    // Each byte is looked for just behind the last match, which proves the text is a subsequence
    // of the line. A failed search aborts in check, before ++at could wrap npos round to 0.
    for (char c : split->text) {
        at = line.find(c, at);
        check(at != std::string_view::npos, "text not taken from the line", line);
        ++at;
    }
    for (const auto& r : split->redirections) {
        check(!r.target.empty(), "redirection without a target", line);
        check(r.target.find('"') == std::string::npos, "quote left in a target", line);
    }
    // Splitting must be idempotent: a second pass over the remaining text succeeds, changes
    // nothing and finds no redirection.
    auto again = qcmd::split_redirections(split->text);
    check(again && again->text == split->text && again->redirections.empty(), "text still redirects", line);

    // With a quote left open, the operators appended below would be read as quoted text, so the
    // round trip holds only for balanced text.
    if (!quotes_balanced(split->text)) return;
    // Written back with every target quoted, the same redirections come out.
    std::string rebuilt = split->text;
    // The targets were checked above to hold no quote, so a pair around each is enough to keep
    // blanks or operators within it.
    for (const auto& r : split->redirections)
        rebuilt += std::string(" ") + kOperator[static_cast<int>(r.kind)] + "\"" + r.target + "\"";
    auto back = qcmd::split_redirections(rebuilt);
    // Stops here when there is no value, as the checks below dereference back.
    check(back.has_value(), "rebuilt line refused", line);
    // The blank written before each operator stays in the text: dir with one target x becomes dir
    // >"x" and comes back as dir plus one blank.
    check(back->text == split->text + std::string(split->redirections.size(), ' '), "rebuilt text", line);
    // The counts must agree before the loop uses one index for both lists.
    check(back->redirections.size() == split->redirections.size(), "rebuilt redirection count", line);
    for (std::size_t i = 0; i < back->redirections.size(); ++i) {
        check(back->redirections[i].kind == split->redirections[i].kind, "rebuilt kind", line);
        check(back->redirections[i].target == split->redirections[i].target, "rebuilt target", line);
    }
}

// Walks the words from left to right and demands that the bytes before, between and after them are
// blanks, so no part of the text is dropped silently.
void check_words(std::string_view text) {
    std::size_t previous_end = 0;
    for (const qcmd::Word& w : qcmd::split_words(text)) {
        // A word covers at least one byte of the text, even when its value is empty, as for a bare
        // pair of quotes. The range must hold before the text is indexed and cut by it.
        check(w.begin < w.end && w.end <= text.size(), "word range", text);
        for (std::size_t i = previous_end; i < w.begin; ++i) check(qcmd::is_blank(text[i]), "lost bytes between words", text);
        std::string_view raw = text.substr(w.begin, w.end - w.begin);
        check(w.value == without_quotes(raw), "word value", text);
        check(w.quoted == (raw.find('"') != std::string_view::npos), "quoted flag", text);
        // A word reaches as far as it can. For a"b c" d the first word is bytes 0 to 6, since the
        // blank inside the quotes does not end it.
        check(w.end == text.size() || qcmd::is_blank(text[w.end]), "word ends inside a word", text);
        if (!w.quoted)
            check(w.value.find_first_of(" \t") == std::string::npos, "blank in an unquoted word", text);
        previous_end = w.end;

        // Switches may be joined: /b/s is four bytes and gives two letters, with a slash at each
        // even position. A quoted word must not be taken as switches.
        if (auto letters = qcmd::parse_switches(w, "bs")) {
            check(!w.quoted && w.value.size() == 2 * letters->size(), "switch shape", text);
            for (std::size_t i = 0; i < letters->size(); ++i)
                check(w.value[2 * i] == '/' && ((*letters)[i] == 'b' || (*letters)[i] == 's'), "switch letter", text);
        }
    }
    for (std::size_t i = previous_end; i < text.size(); ++i) check(qcmd::is_blank(text[i]), "lost bytes at the end", text);
}

void check_quoted_text(std::string_view any) {
    (void)qcmd::parse_quoted_text(any);
    std::string quoted = "\"";
    // A quote inside the text is doubled, so a"b is written as "a""b" and the parser can tell it
    // from the closing quote.
    for (char c : any) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
    quoted += '"';
    auto back = qcmd::parse_quoted_text(quoted);
    check(back && *back == any, "search text does not come back from its quoted form", any);
}

void check_batch_expansion(std::string_view line) {
    // The values include percent signs of their own, an empty parameter and an empty variable.
    // Only a line without a percent sign has a result known here; for others the call just has to
    // return.
    std::vector<std::string> parameters{"b.bat", "one", "%1", ""};
    const char* environment[] = {"PATH=/bin", "Name=%x%", "EMPTY=", nullptr};
    std::string expanded = qcmd::expand_batch_line(line, parameters, environment);
    if (line.find('%') == std::string_view::npos) check(expanded == line, "line without % changed", line);
}

// The actions after which check_parsed_line compares the command word, the words and the builtin
// pointer; for others it stops before them.
bool has_command(qcmd::LineAction action) {
    return action == qcmd::LineAction::builtin || action == qcmd::LineAction::help ||
           action == qcmd::LineAction::not_builtin;
}

void check_parsed_line(std::string_view line) {
    // Being static, it carries words and text over from the last call, so a member that
    // parse_command fails to reset shows up as a difference from fresh. Such a difference can
    // depend on the input before this one.
    static qcmd::ParsedLine reused;  // still holds the previous input's line
    qcmd::ParsedLine fresh;
    qcmd::parse_command(line, fresh);
    qcmd::parse_command(line, reused);
    check(fresh.action == reused.action, "reused parse: another action", line);
    check(fresh.shown == reused.shown && fresh.command == reused.command, "reused parse: shown form", line);
    // Holds one way only: a line with a pipe may still get another action.
    check(fresh.action != qcmd::LineAction::pipe || qcmd::has_pipe(line), "a pipe where there is none", line);
    if (!has_command(fresh.action)) return;
    check(fresh.builtin == reused.builtin, "reused parse: another command", line);
    check(fresh.name.value == reused.name.value, "reused parse: another command word", line);
    // Checked before the loop, which indexes reused.words by the size of fresh.words.
    check(fresh.words.size() == reused.words.size(), "reused parse: another number of words", line);
    const auto& text = fresh.line.text;
    check(fresh.name.begin <= fresh.name.end && fresh.name.end <= text.size(), "command word range", line);
    // Starting at the end of the command word makes the loop demand that the words follow it in
    // order, without overlap.
    std::size_t previous_end = fresh.name.end;
    for (std::size_t i = 0; i < fresh.words.size(); ++i) {
        const auto& word = fresh.words[i];
        check(word.begin >= previous_end && word.end <= text.size(), "word outside its place", line);
        check(word.value == reused.words[i].value && word.quoted == reused.words[i].quoted, "reused parse: a word",
              line);
        previous_end = word.end;
    }
    // The pointer is set for builtin and help, and null for not_builtin.
    check((fresh.builtin != nullptr) == (fresh.action != qcmd::LineAction::not_builtin), "command row", line);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view line(reinterpret_cast<const char*>(data), size);
    check_redirections(line);
    // Words are checked on the text without redirections and again on the raw line, where
    // operators may still stand.
    if (auto split = qcmd::split_redirections(line)) check_words(split->text);
    check_words(line);
    check_quoted_text(line);
    check_batch_expansion(line);
    check_parsed_line(line);
    return 0;
}
