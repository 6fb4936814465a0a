// The interpreter: command lines, batch files and standard input.
#pragma once

#include "qcmd/commands/command_parser.h"
#include "qcmd/io/output.h"
#include "qcmd/os/fs.h"
#include "qcmd/search/line_search.h"
#include "qcmd/shell/batch.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qcmd {

class SearchPipeline;

// What the interpreter takes from the process it runs in.
struct InterpreterSettings {
    int code_page{437};        // the active code page at the start
    bool printer_open{false};  // descriptor 4 (PRN, LPT1) was open at the start
    // The process ends with the interpreter: its search threads are left to
    // end with it. Joining them woke each one to hand its stack back, one
    // after the other: 1 to 2 ms on 15 processors, a tenth of a small
    // batch's run.
    bool process_ends_with_it{false};
};

// Runs command lines and batch files. Every command is built in and runs in
// this process: nothing is ever handed to a system shell, so a line can run
// nothing but its own command.
class Interpreter {
public:
    explicit Interpreter(EnvironmentBlock environment, InterpreterSettings settings = {});
    ~Interpreter();

    // qcmd /C LINE
    int run_line(std::string_view line);

    // qcmd FILE.BAT [ARGS]: parameters[0] is the name as given (%0).
    int run_batch(std::string path, std::vector<std::string> parameters);

    // qcmd alone: command lines from standard input, with a prompt on a terminal.
    int run_input();

    // A batch file that a command word names: the word itself when it ends in
    // ".bat", or the word with ".bat" or ".BAT" added.
    static std::optional<std::string> find_batch_file(std::string_view word);

private:
    struct BatchCall {
        std::string path;
        std::vector<std::string> parameters;
    };

    enum class SearchRunEnd { NotStarted, Finished, LineLeft };

    void execute(std::string_view line);
    // Runs a parsed line; its words are lent to the command and given back.
    void run_command(ParsedLine& parsed);
    void run_batch_lines(LineReader& reader, const std::string& path, const std::vector<std::string>& parameters);
    // From `line` on, the consecutive find lines that append to one file.
    // LineLeft: `line` now holds the next line, which is not one of them.
    SearchRunEnd run_search_lines(std::string& line, LineReader& reader,
                                  const std::vector<std::string>& parameters);
    void run_batch_line(std::string_view line, const std::vector<std::string>& parameters);
    void echo_command(std::string_view line);
    const std::string& prompt();
    // A message about the line itself, with its place when it is a batch line.
    std::string at_line(std::string message) const;
    // Whether a write to standard output or standard error has failed; the
    // first time, says so once and gives the failure's status. The batch
    // ends then, at the same line in either way of running it.
    bool standard_streams_failed();
    // Whether a file is standard output or standard error itself: then what
    // the console holds goes out before the file is written.
    bool is_console_file(const fs::Status& file);

    EnvironmentBlock environment_;
    InterpreterSettings settings_;
    int code_page_;
    Output console_{1};
    SearchBuffers search_buffers_;
    bool echo_{true};
    bool exit_{false};
    int status_{0};
    std::optional<BatchCall> batch_call_;  // a batch file named by the last line
    std::optional<std::string> prompt_;
    ParsedLine parsed_;       // the line that runs, its storage kept for the next one
    std::string batch_name_;  // the batch file whose line runs, or empty
    std::size_t line_number_{0};
    // Set by QCMD_ONE_LINE_AT_A_TIME: no search runs ahead of its line, and
    // every line opens and closes its own files.
    bool one_line_at_a_time_{false};
    std::unique_ptr<SearchPipeline> pipeline_;
    bool streams_failed_{false};
    std::optional<std::pair<fs::Status, fs::Status>> console_files_;  // of descriptors 1 and 2
};

// The whole program: argv without its first element.
int run_qcmd(const std::vector<std::string>& arguments, EnvironmentBlock environment);

}  // namespace qcmd
