// The echo command: a text to standard output, or the echo of batch lines switched on or off.
#include "qcmd/builtin.h"
#include "qcmd/command_line.h"
#include "qcmd/names.h"

namespace qcmd {

namespace {

std::string_view trim_blanks(std::string_view text) {
    while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_blank(text.back())) text.remove_suffix(1);
    return text;
}

}  // namespace

void builtin_echo(Invocation& invocation) {
    auto& out = invocation.streams.out;
    bool& echo = invocation.session.echo;
    // "echo." writes what follows the dot, also "on", "off" or nothing.
    bool dot = !invocation.name.quoted && invocation.name.value.size() > 4 && invocation.name.value[4] == '.';
    // The text after the command word and one separator, as typed.
    auto after = invocation.text.substr(dot ? invocation.name.begin + 5 : invocation.name.end);
    if (!dot && !after.empty() && is_blank(after.front())) after.remove_prefix(1);
    auto word = trim_blanks(after);
    if (!dot && word.empty()) {
        out.write(echo ? "ECHO is on" : "ECHO is off");
        out.write("\r\n");
    } else if (!dot && equals_ignoring_case(word, "off")) {
        echo = false;
    } else if (!dot && equals_ignoring_case(word, "on")) {
        echo = true;
    } else {
        out.write(after);
        out.write("\r\n");
    }
    invocation.streams.finish_output();
}

}  // namespace qcmd
