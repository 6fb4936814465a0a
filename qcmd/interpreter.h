// The interpreter: command lines, batch files and standard input.
#pragma once

#include "qcmd/batch.h"
#include "qcmd/line_search.h"
#include "qcmd/output.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qcmd {

class SearchPipeline;

// What the interpreter takes from the process it runs in.
struct InterpreterSettings {
    int code_page { 437 };      // the active code page at the start
    bool printer_open { false }; // descriptor 4 (PRN, LPT1) was open at the start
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
    void run_batch_lines(LineReader& reader, std::vector<std::string> const& parameters);
    // From `line` on, the consecutive find lines that append to one file.
    // LineLeft: `line` now holds the next line, which is not one of them.
    SearchRunEnd run_search_lines(std::string& line, LineReader& reader,
        std::vector<std::string> const& parameters);
    void run_batch_line(std::string_view line, std::vector<std::string> const& parameters);
    void echo_command(std::string_view line);
    std::string const& prompt();

    EnvironmentBlock m_environment;
    InterpreterSettings m_settings;
    int m_code_page;
    Output m_console { 1 };
    SearchBuffers m_search_buffers;
    bool m_echo { true };
    bool m_exit { false };
    int m_status { 0 };
    std::optional<BatchCall> m_batch_call; // a batch file named by the last line
    std::optional<std::string> m_prompt;
    // Set by QCMD_ONE_LINE_AT_A_TIME: no search runs ahead of its line, and
    // every line opens and closes its own files.
    bool m_one_line_at_a_time { false };
    std::unique_ptr<SearchPipeline> m_pipeline;
};

// The whole program: argv without its first element.
int run_qcmd(std::vector<std::string> const& arguments, EnvironmentBlock environment);

}
