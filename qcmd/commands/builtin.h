// The table of built-in commands: one row per command, used by the lookup, the dispatch and the help alike.
#pragma once

#include "qcmd/commands/command.h"
#include "qcmd/search/line_search.h"

#include <span>
#include <string_view>
#include <vector>

namespace qcmd {

// The interpreter's state that a command may read or change.
struct Session {
    int& code_page;                 // chcp sets it; find /I folds by it
    bool& echo;                     // echo on/off
    bool& exit;                     // exit asks the interpreter to stop
    int& status;                    // the status of the last command that sets one
    SearchBuffers& search_buffers;  // find's buffers, kept from line to line
};

// One run of a built-in command.
struct Invocation {
    std::string_view text;   // the line without its redirections
    Word name;               // the command word as typed (its offsets refer to `text`)
    std::vector<Word> rest;  // the words after it
    Streams& streams;
    Session& session;

    Arguments arguments() const { return Arguments{text, rest}; }
};

struct BuiltinCommand {
    std::string_view name;  // in lower case
    void (*run)(Invocation&);
    // What "NAME /?" writes, lines ending in '\n': a line that says what the
    // command does, then its usage in the form of the DOS help screens.
    std::string_view help;

    // The first line of the help.
    std::string_view summary() const { return help.substr(0, help.find('\n')); }
};

// The built-in command of a name, in any case, or null: every command there
// is, and nothing else, is in the table.
const BuiltinCommand* find_builtin(std::string_view name);

// "rem" as the command word ("rem", "rem text", "rem."): the rest of the
// line, redirections included, is a remark and is not looked at.
bool is_remark(std::string_view line);

// The table itself, in the order of the names.
std::span<const BuiltinCommand> builtin_commands();

// Writes a help text with its lines ending in CR LF, as all output here does.
void write_help(Output& out, std::string_view help);

// Each command's handler lives in the file of its command.
void builtin_chcp(Invocation& invocation);
void builtin_dir(Invocation& invocation);
void builtin_echo(Invocation& invocation);
void builtin_exit(Invocation& invocation);
void builtin_find(Invocation& invocation);
void builtin_rem(Invocation& invocation);

}  // namespace qcmd
