// The kTable of built-in commands, as a DOS shell keeps one: name, handler, help.
#include "qcmd/commands/builtin.h"

#include "qcmd/names/names.h"

#include <array>

namespace qcmd {

namespace {

// Holds the help texts and the table that ties each command name to its handler and text. Lookup
// and listing both read that one constant table, so the pointers and spans handed out stay valid
// for the whole run. The first line of each text doubles as the command's summary, so it must make
// sense alone. write_help turns a text into output lines.
constexpr std::string_view kChcpHelp =
    "Shows or sets the active code page, which decides what FIND /I folds.\n"
    "\n"
    "CHCP [437 | 65001]\n"
    "\n"
    "  437     The letters of code page 437, one byte a character.\n"
    "  65001   UTF-8, with Unicode case folding.\n"
    "\n"
    "Without a number CHCP shows the active code page.\n";

constexpr std::string_view kDirHelp =
    "Lists the files and directories that match a pattern.\n"
    "\n"
    "DIR [pattern] [/B] [/S]\n"
    "\n"
    "  pattern  The names to list: * stands for any run of characters, ? for\n"
    "           one. A directory part may come first (sub/*.txt); a directory\n"
    "           alone lists what is in it. Without a pattern, every name.\n"
    "  /B       One name a line, without heading, dates and sizes.\n"
    "  /S       Also lists the matches in every directory below; with /B one\n"
    "           full path a line.\n"
    "\n"
    "Names that begin with a dot are not listed.\n";

constexpr std::string_view kEchoHelp =
    "Writes a text, or switches the showing of batch lines on or off.\n"
    "\n"
    "ECHO [ON | OFF]\n"
    "ECHO text\n"
    "ECHO.\n"
    "\n"
    "ECHO alone says whether batch lines are shown; ECHO. writes an empty line.\n"
    "A batch line that begins with @ is not shown.\n";

constexpr std::string_view kExitHelp =
    "Ends qcmd, also in a batch file, with an exit status.\n"
    "\n"
    "EXIT [status]\n"
    "\n"
    "  status  A number from 0 to 255. Without one, qcmd ends with the status\n"
    "          of the command before.\n";

constexpr std::string_view kFindHelp =
    "Writes the lines of files that hold a text.\n"
    "\n"
    "FIND \"text\" [/I] [/V] [/C] [/N] [file ...]\n"
    "\n"
    "  \"text\"  The text to look for, in double quotes; \"\" in it stands for one.\n"
    "  /I      Compares without regard to case, as the code page has it (CHCP).\n"
    "  /V      Writes the lines that do not hold the text.\n"
    "  /C      Writes only how many lines were found.\n"
    "  /N      Writes each line's number in front of it, as [n].\n"
    "  file    A file to search; * and ? match names as in DIR.\n"
    "\n"
    "Without a file FIND searches standard input.\n";

constexpr std::string_view kRemHelp =
    "A remark in a batch file: the rest of the line is not looked at.\n"
    "\n"
    "REM [text]\n";

// The row count is part of the type and must change with the rows. One row too many does not
// compile, but a count set too high compiles and leaves rows with an empty name and a null
// handler.
constexpr std::array<BuiltinCommand, 6> kTable{{
    {"chcp", builtin_chcp, kChcpHelp},
    {"dir", builtin_dir, kDirHelp},
    {"echo", builtin_echo, kEchoHelp},
    {"exit", builtin_exit, kExitHelp},
    {"find", builtin_find, kFindHelp},
    {"rem", builtin_rem, kRemHelp},
}};

}  // namespace

// The span refers to the table itself, so nothing is copied.
std::span<const BuiltinCommand> builtin_commands() { return kTable; }

// Compares without regard to case, so "DIR" and "Dir" both find the "dir" row. A name that matches
// no row gives null.
const BuiltinCommand* find_builtin(std::string_view name) {
    for (const auto& command : kTable) {
        if (equals_ignoring_case(command.name, name)) return &command;
    }
    return nullptr;
}

// Cuts the text at each '\n' and writes the pieces as lines. "A\n\nB\n" gives "A", an empty line
// and "B"; the final '\n' adds no further line, because nothing is left after it.
void write_help(Output& out, std::string_view help) {
    while (!help.empty()) {
        auto end = help.find('\n');
        out.write_line(help.substr(0, end));
        // A last line without '\n' has been written whole by now. Going on would add 1 to npos,
        // which wraps to 0, removes nothing and repeats the line forever.
        if (end == std::string_view::npos) break;
        help.remove_prefix(end + 1);
    }
}

}  // namespace qcmd
