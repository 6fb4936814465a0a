// The interpreter: command lines, batch files and standard input run through the table of built-in commands,
// and qcmd's own arguments.
#include "qcmd/shell/interpreter.h"

#include "qcmd/commands/builtin.h"
#include "qcmd/commands/chcp.h"
#include "qcmd/commands/command.h"
#include "qcmd/commands/command_line.h"
#include "qcmd/commands/dir.h"
#include "qcmd/commands/find.h"
#include "qcmd/names/dos_device.h"
#include "qcmd/names/names.h"
#include "qcmd/os/fs.h"
#include "qcmd/shell/search_pipeline.h"

#include <cerrno>

namespace qcmd {

namespace {

bool is_regular_file(const std::string& path) {
    if (path.find('\0') != std::string::npos) return false;
    auto status = fs::status(path);
    return status && status->kind == fs::FileKind::regular;
}

// The descriptors that a line's redirections opened; closed when the line is done.
class OpenedRedirections {
public:
    OpenedRedirections() = default;
    OpenedRedirections(const OpenedRedirections&) = delete;
    OpenedRedirections& operator=(const OpenedRedirections&) = delete;
    ~OpenedRedirections() {
        if (input_fd >= 0) fs::close(input_fd);
        if (output_fd >= 0) fs::close(output_fd);
    }

    // Opens them in the order written; a later one of the same kind replaces
    // an earlier one, as on DOS. Returns the message for a failure.
    std::optional<std::string> open(const std::vector<Redirection>& redirections, bool printer_open) {
        for (const auto& redirection : redirections) {
            const auto& target = redirection.target;
            if (target.find('\0') != std::string::npos)
                return "File creation error - " + printable_name(target);
            bool input = redirection.kind == RedirectionKind::Input;
            if (auto device = dos_device(target)) {
                if (auto failure = open_device(*device, input, printer_open)) return failure;
                continue;
            }
            // Without waiting: a FIFO with nobody at its other end must not
            // hang the batch. Reads and writes wait as usual afterwards.
            if (input) {
                auto fd = fs::open_read_no_wait(target, true);
                if (!fd) return open_failure(target, fd.error());
                replace(input_fd, *fd);
                continue;
            }
            auto fd = fs::open_write(target, redirection.kind == RedirectionKind::Append);
            if (!fd) return "File creation error - " + printable_name(target) + ": " + error_text(fd.error());
            replace(output_fd, *fd);
            output_name = target;
        }
        return std::nullopt;
    }

    int input_fd{-1};
    int output_fd{-1};
    std::string output_name;

private:
    // A device name is that device, also where a file of that name exists.
    std::optional<std::string> open_device(DeviceName device, bool input, bool printer_open) {
        if (auto refusal = device_refusal(device, input, printer_open)) return refusal;
        std::string name(device.name);
        int fd = -1;  // the console: standard input or output itself, -1 in the slot
        if (device.device == DosDevice::nul) {
            auto null = fs::open_null(input);
            if (!null) return "File creation error - " + name + ": " + error_text(null.error());
            fd = *null;
        } else if (device.device == DosDevice::printer) {
            auto printer = fs::duplicate(4);
            // Descriptor 4 gone since the start: the printer is not ready after all.
            if (!printer) return device_refusal(device, input, false);
            fd = *printer;
        }
        if (input) {
            replace(input_fd, fd);
        } else {
            replace(output_fd, fd);
            output_name = name;
        }
        return std::nullopt;
    }

    static void replace(int& slot, int fd) {
        if (slot >= 0) fs::close(slot);
        slot = fd;
    }
};

}  // namespace

Interpreter::Interpreter(EnvironmentBlock environment, InterpreterSettings settings)
    : environment_(environment), settings_(settings), code_page_(settings.code_page) {
    auto serial = lookup_variable(environment, "QCMD_ONE_LINE_AT_A_TIME");
    one_line_at_a_time_ = serial && !serial->empty() && *serial != "0";
}

Interpreter::~Interpreter() {
    // Idle by now, they hold no lock and write nothing; the pipeline stays
    // for them. No directory of theirs is left open for the exit.
    if (settings_.process_ends_with_it && pipeline_) {
        pipeline_->let_go_of_directories();
        // Without threads (one processor) nothing stays for: it goes.
        if (pipeline_->has_threads()) (void)pipeline_.release();
    }
}

std::optional<std::string> Interpreter::find_batch_file(std::string_view word) {
    std::string name(word);
    if (name.size() > 4 && equals_ignoring_case(std::string_view(name).substr(name.size() - 4), ".bat"))
        return is_regular_file(name) ? std::optional(name) : std::nullopt;
    for (auto extension : {".bat", ".BAT"}) {
        if (is_regular_file(name + extension)) return name + extension;
    }
    return std::nullopt;
}

const std::string& Interpreter::prompt() {
    // No command here changes the current directory, so it is asked once.
    if (!prompt_) prompt_ = fs::shown_path(fs::current_directory()) + ">";
    return *prompt_;
}

bool Interpreter::standard_streams_failed() {
    if (streams_failed_) return true;
    if (!console_.failed() && standard_error_failure() == 0) return false;
    Streams streams{0, console_, "standard output", nullptr};
    if (console_.failure_to_report())
        streams.report("Write error - standard output: " + error_text(console_.error()));
    else if (!console_.failed() && standard_error_failure_to_report())
        streams.report("Write error - standard error: " + error_text(standard_error_failure()));
    status_ = exit_status::kFailed;
    streams_failed_ = true;
    return true;
}

bool Interpreter::is_console_file(const fs::Status& file) {
    if (!console_files_) {
        // One that cannot be looked at is of no kind, so no file is it.
        auto out = fs::status_of(1);
        auto error = fs::status_of(2);
        console_files_.emplace(out ? *out : fs::Status{}, error ? *error : fs::Status{});
    }
    auto same = [&file](const fs::Status& console) {
        return console.kind == fs::FileKind::regular && console.device == file.device && console.file == file.file;
    };
    return file.kind == fs::FileKind::regular && (same(console_files_->first) || same(console_files_->second));
}

void Interpreter::echo_command(std::string_view line) {
    console_.write("\r\n");
    console_.write(prompt());
    console_.write(line);
    console_.write("\r\n");
}

std::string Interpreter::at_line(std::string message) const {
    if (batch_name_.empty()) return message;
    return message + " (line " + std::to_string(line_number_) + " of " + printable_name(batch_name_) + ")";
}

void Interpreter::execute(std::string_view line) {
    parse_command(line, parsed_);
    run_command(parsed_);
}

void Interpreter::run_command(ParsedLine& parsed) {
    Streams console_streams{0, console_, "standard output", nullptr};
    auto fail = [&](std::string message) {
        console_streams.report(message);
        status_ = exit_status::kFailed;
    };
    switch (parsed.action) {
    case LineAction::nothing:
    case LineAction::remark:
        return;
    case LineAction::pipe:
        return fail(at_line("Pipes are not supported by qcmd - use >file and <file"));
    case LineAction::syntax_error:
        return fail("Syntax error");
    case LineAction::not_builtin:
        // Redirections of a batch file call are not applied, as on DOS.
        if (auto batch = find_batch_file(parsed.name.value)) {
            std::vector<std::string> parameters{parsed.name.value};
            for (const auto& word : parsed.words) parameters.push_back(word.value);
            batch_call_ = BatchCall{*batch, std::move(parameters)};
            return;
        }
        return fail(at_line("Bad command or file name - " + printable_name(parsed.name.value)));
    case LineAction::only_redirections:
    case LineAction::help:
    case LineAction::builtin:
        break;
    }

    // Only redirections: the files are made, as DOS makes them.
    OpenedRedirections redirections;
    if (auto failure = redirections.open(parsed.line.redirections, settings_.printer_open)) return fail(*failure);
    if (parsed.action == LineAction::only_redirections) return;

    Output redirected_output(redirections.output_fd);
    bool redirected = redirections.output_fd >= 0;
    // Into the very file of standard output or error: the echo before the results.
    if (redirected) {
        auto target = fs::status_of(redirections.output_fd);
        if (target && is_console_file(*target)) console_.flush();
    }
    Streams streams{
        redirections.input_fd >= 0 ? redirections.input_fd : 0,
        redirected ? redirected_output : console_,
        redirected ? std::string_view(redirections.output_name) : std::string_view("standard output"),
        redirected ? &console_ : nullptr,
    };
    if (parsed.action == LineAction::help) {
        write_help(streams.out, parsed.builtin->help);
        status_ = streams.finish_output() ? exit_status::kOk : exit_status::kFailed;
        return;
    }
    Session session{code_page_, echo_, exit_, status_, search_buffers_};
    Invocation invocation{parsed.line.text, std::move(parsed.name), std::move(parsed.words), streams, session};
    parsed.builtin->run(invocation);
    parsed.name = std::move(invocation.name);
    parsed.words = std::move(invocation.rest);
    if (redirected) redirected_output.flush();
}

void Interpreter::run_batch_line(std::string_view line, const std::vector<std::string>& parameters) {
    parse_batch_line(line, parameters, environment_, parsed_);
    if (parsed_.action == LineAction::nothing) return;
    if (parsed_.shown && echo_) echo_command(parsed_.command);
    run_command(parsed_);
}

void Interpreter::run_batch_lines(LineReader& reader, const std::string& path,
                                  const std::vector<std::string>& parameters) {
    std::string line;
    bool line_left = false;
    batch_name_ = path;
    while (!exit_ && !batch_call_ && !standard_streams_failed() && (line_left || reader.next(line))) {
        line_left = false;
        auto end =
            one_line_at_a_time_ ? SearchRunEnd::NotStarted : run_search_lines(line, reader, parameters);
        // The reader stands at the line left, whichever way it was read.
        line_number_ = reader.line_number();
        if (end == SearchRunEnd::NotStarted) run_batch_line(line, parameters);
        line_left = end == SearchRunEnd::LineLeft;
    }
    batch_name_.clear();
}

int Interpreter::run_batch(std::string path, std::vector<std::string> parameters) {
    // Echoed lines still buffered reach standard output on a break too.
    console_.keep_through_signals();
    write_kept_outputs_on_signals();

    // A batch file that names another one goes on in that one and does not
    // come back, as on DOS; so a chain of them needs no stack.
    for (;;) {
        auto opened = fs::open_read(path);
        if (!opened) {
            Streams streams{0, console_, "standard output", nullptr};
            streams.report("Batch file missing - " + printable_name(path));
            status_ = exit_status::kFailed;
            break;
        }
        int fd = *opened;
        LineReader reader(fd);
        run_batch_lines(reader, path, parameters);
        fs::close(fd);
        if (reader.failed()) {
            // The rest of the batch is unknown: stop, and say so.
            Streams streams{0, console_, "standard output", nullptr};
            streams.report(reader.failure(path));
            status_ = exit_status::kFailed;
            break;
        }
        if (exit_ || !batch_call_ || streams_failed_) break;
        path = std::move(batch_call_->path);
        parameters = std::move(batch_call_->parameters);
        batch_call_.reset();
    }
    console_.flush();
    standard_streams_failed();
    return status_;
}

int Interpreter::run_line(std::string_view line) {
    execute(line);
    if (batch_call_ && !exit_ && !standard_streams_failed()) {
        auto call = std::move(*batch_call_);
        batch_call_.reset();
        return run_batch(std::move(call.path), std::move(call.parameters));
    }
    console_.flush();
    standard_streams_failed();
    return status_;
}

int Interpreter::run_input() {
    bool interactive = fs::is_terminal(0);
    LineReader reader(0);
    std::string line;
    for (;;) {
        if (interactive) {
            console_.write(prompt());
            console_.flush();
        }
        if (!reader.next(line)) {
            if (reader.failed()) {
                Streams streams{0, console_, "standard output", nullptr};
                streams.report(reader.failure("standard input"));
                status_ = exit_status::kFailed;
            }
            break;
        }
        execute(line);
        if (batch_call_ && !exit_) {
            auto call = std::move(*batch_call_);
            batch_call_.reset();
            run_batch(std::move(call.path), std::move(call.parameters));
            echo_ = true;
        }
        console_.flush();
        if (exit_ || standard_streams_failed()) break;
        if (interactive) console_.write("\r\n");
    }
    console_.flush();
    standard_streams_failed();
    return status_;
}

namespace {

constexpr std::string_view kQcmdHelp =
    "Carries out the command lines of quorbisk's search: one line, a batch file,\n"
    "or the lines typed.\n"
    "\n"
    "QCMD /C line\n"
    "QCMD file.bat [argument ...]\n"
    "QCMD command [argument ...]\n"
    "QCMD\n"
    "\n"
    "  /C line   Carries out the command line and ends with its exit status.\n"
    "  file.bat  Runs the batch file; .bat may be left out.\n"
    "  command   Carries out the command with its arguments, as /C does.\n"
    "\n"
    "Without an argument QCMD reads command lines from standard input. It starts\n"
    "no other program and has no pipes. Its commands, each followed by /? for\n"
    "its help:\n"
    "\n";

// qcmd's own help, with one line for each row of the table of commands.
int write_qcmd_help() {
    Output out(1);
    write_help(out, kQcmdHelp);
    for (const auto& command : builtin_commands()) {
        std::string line = "  ";
        for (char c : command.name) line += to_upper_ascii(c);
        line.resize(8, ' ');
        line += command.summary();
        out.write_line(line);
    }
    Streams streams{0, out, "standard output", nullptr};
    return streams.finish_output() ? exit_status::kOk : exit_status::kFailed;
}

}  // namespace

int run_qcmd(const std::vector<std::string>& arguments, EnvironmentBlock environment) {
    if (!arguments.empty() && (arguments.front() == "/?" || arguments.front() == "--help"))
        return write_qcmd_help();

    // Descriptor 4 is the printer only when the caller opened it: asked
    // before this process opens anything that could get that number.
    InterpreterSettings settings;
    settings.printer_open = fs::is_open(4);
    settings.code_page = code_page_of_locale();
    settings.process_ends_with_it = true;
    Interpreter interpreter(environment, settings);
    if (arguments.empty()) return interpreter.run_input();

    const auto& first = arguments.front();
    if (first.size() >= 2 && first[0] == '/' && to_lower_ascii(first[1]) == 'c') {
        // The line may come as one argument or as several; "/Cdir" is allowed too.
        std::string line = first.substr(2);
        for (std::size_t i = 1; i < arguments.size(); ++i) {
            if (!line.empty()) line += ' ';
            line += arguments[i];
        }
        return interpreter.run_line(line);
    }

    auto batch = is_regular_file(first) ? std::optional(first) : Interpreter::find_batch_file(first);
    if (batch) return interpreter.run_batch(*batch, arguments);

    std::string line;
    for (const auto& argument : arguments) {
        if (!line.empty()) line += ' ';
        line += argument;
    }
    return interpreter.run_line(line);
}

}  // namespace qcmd
