// The table of built-in commands, as a DOS shell keeps one: name, handler, help.
#include "qcmd/builtin.h"

namespace qcmd {

// Keeps the command rows in a function-local static, built on the first call and shared by later
// ones, so a pointer that find_builtin returns into it stays valid. The lookup compares names
// exactly: "dir" finds its row, "DIR" gives null.
const std::vector<BuiltinCommand>& builtin_commands() {
    static const std::vector<BuiltinCommand> table{
        {"chcp", builtin_chcp, "Shows or sets the active code page."},
        {"dir", builtin_dir, "Lists the files and directories that match a pattern."},
        {"echo", builtin_echo, "Writes a text, or switches the echo of batch lines on or off."},
        {"exit", builtin_exit, "Ends the interpreter, or the batch, with a status."},
        {"find", builtin_find, "Writes the lines of files that hold a text."},
        {"rem", builtin_rem, "A remark: the rest of the line is not looked at."},
    };
    return table;
}

const BuiltinCommand* find_builtin(std::string_view name) {
    for (const auto& command : builtin_commands()) {
        if (command.name == name) return &command;
    }
    return nullptr;
}

}  // namespace qcmd
