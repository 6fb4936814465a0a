// The echo command: a text to standard output, or the echo of batch lines switched on or off.
#include "qcmd/commands/builtin.h"
#include "qcmd/commands/command_line.h"
#include "qcmd/names/names.h"

namespace qcmd {

namespace {

// "echo off", "echo ON ": the one unquoted word after the command.
bool is_only_word(const std::vector<Word>& words, std::string_view word) {
    return words.size() == 1 && !words.front().quoted && equals_ignoring_case(words.front().value, word);
}

}  // namespace

void builtin_echo(Invocation& invocation) {
    auto& out = invocation.streams.out;
    bool& echo = invocation.session.echo;
    const auto& words = invocation.rest;
    // "echo." writes what follows the dot, also "on", "off" or nothing.
    bool dot = !invocation.name.quoted && invocation.name.value.size() > 4 && invocation.name.value[4] == '.';
    // The text after the command word and one separator, as typed.
    auto after = invocation.text.substr(dot ? invocation.name.begin + 5 : invocation.name.end);
    if (!dot && !after.empty() && is_blank(after.front())) after.remove_prefix(1);
    if (!dot && words.empty()) {
        out.write(echo ? "ECHO is on" : "ECHO is off");
        out.write("\r\n");
    } else if (!dot && is_only_word(words, "off")) {
        echo = false;
    } else if (!dot && is_only_word(words, "on")) {
        echo = true;
    } else {
        out.write(after);
        out.write("\r\n");
    }
    invocation.streams.finish_output();
}

}  // namespace qcmd
