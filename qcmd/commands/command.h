// What every built-in command shares: its streams, its arguments, switches, and error messages.
#pragma once

#include "qcmd/commands/command_line.h"
#include "qcmd/io/output.h"
#include "qcmd/names/dos_device.h"
#include "qcmd/os/fs.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qcmd {

// The exit statuses that commands give, as DOS's find and dir give them. A
// command reports a failure as a message on standard error
// (Streams::report) and returns one of these; what fails below a command
// answers with a Result (qcmd/os/result.h), whose errno value error_text()
// and open_failure() turn into that message where it is reported.
namespace exit_status {
constexpr int kOk = 0;         // done; find selected a line; dir found a name
constexpr int kNotFound = 1;   // find selected no line; dir found nothing
constexpr int kFailed = 1;     // a line that could not run: a bad command, switch or redirection
constexpr int kFindError = 2;  // find: a bad switch or text, an input not read, a failed write
}  // namespace exit_status

// A command's messages kept for later, each with the number of output bytes
// written before it, for a command run ahead of its turn.
struct MessageLog {
    struct Entry {
        std::size_t output_offset;
        std::string text;
    };
    std::vector<Entry> entries;
};

// What a built-in command works with: its standard input and output (after
// redirection) and standard error for its messages.
struct Streams {
    int input_fd{0};
    Output& out;
    std::string_view output_name;              // for a message when writing fails
    Output* console{nullptr};                  // standard output, when `out` is a file
    MessageLog* messages{nullptr};             // in place of standard error
    const fs::Status* output_status{nullptr};  // of `out`, when already known

    // Writes a message line to standard error, after what the command has
    // written so far, so that both stay in order on one terminal.
    void report(std::string_view message);

    // Flushes the output; on a failure says so and returns false.
    bool finish_output();
};

// The words after the command name; their offsets refer to `text`.
struct Arguments {
    std::string_view text;
    std::vector<Word> words;
};

// "/B", "/s/b": switches given unquoted, each a slash and one letter.
// Returns the letters in lower case when every one of them is in `known`.
std::optional<std::string> parse_switches(const Word& word, std::string_view known);

// A lone "/X" with a letter that the command does not know. Anything longer
// that begins with a slash is taken for a path, as a POSIX user writes one.
bool is_unknown_switch(const Word& word, std::string_view known);

// Writes `text` with every byte below 32 shown as '?'.
void write_printable(Output& out, std::string_view text);

std::string error_text(int error);

// Why a file could not be opened for reading, as find and dir say it:
// "File not found - NAME", "Access denied - NAME", or the host's reason.
std::string open_failure(std::string_view name, int error);

// Why a DOS device cannot be read (`reading`) or written here, as every
// command says it, or nothing when it can: the printer cannot be read and is
// not ready unless `printer_open`; no serial port is mapped.
std::optional<std::string> device_refusal(DeviceName device, bool reading, bool printer_open);

}  // namespace qcmd
