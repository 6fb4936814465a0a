// The find command: its search text, its switches and the files it reads.
#include "qcmd/commands/find.h"

#include "qcmd/commands/builtin.h"
#include "qcmd/commands/input_file.h"
#include "qcmd/names/dos_device.h"
#include "qcmd/names/file_glob.h"
#include "qcmd/names/names.h"
#include "qcmd/names/wildcard.h"
#include "qcmd/os/fs.h"
#include "qcmd/search/line_search.h"

#include <algorithm>
#include <cerrno>
#include <span>

namespace qcmd {

std::optional<std::string> parse_quoted_text(std::string_view raw) {
    if (raw.empty() || raw.front() != '"') return std::nullopt;
    std::string text;
    std::size_t i = 1;
    while (i < raw.size()) {
        if (raw[i] == '"') {
            if (i + 1 < raw.size() && raw[i + 1] == '"') {
                text.push_back('"');
                i += 2;
                continue;
            }
            if (i + 1 != raw.size()) return std::nullopt;
            return text;
        }
        text.push_back(raw[i++]);
    }
    return text;
}

namespace {

constexpr std::string_view kFindSwitches = "ivcn";

// How much of an input to read. A file that is also the output (a search
// batch line "find ... quorbisk.out >>quorbisk.out") is read only as far as
// it reached when the search began; else each line written would be read
// again and the file would grow without end.
// A regular file is read as far as its size at opening, so its end needs no
// read of its own. One that says it is empty may still have bytes to give
// (those of /proc), so it is read to its end.
std::uint64_t read_limit(const fs::Status& input, const std::optional<fs::Status>& output) {
    if (input.kind != fs::FileKind::regular) return UINT64_MAX;
    bool is_output = output && input.device == output->device && input.file == output->file;
    if (!is_output && input.size == 0) return UINT64_MAX;
    return input.size;
}

// What an open input or the output is, when it can be told.
std::optional<fs::Status> status_of(int fd) {
    auto status = fs::status_of(fd);
    if (!status) return std::nullopt;
    return *status;
}

// Read from a device, at most this much is searched: /dev/zero and
// /dev/urandom never end.
constexpr std::uint64_t kDeviceReadLimit = 64 * 1024 * 1024;

// How much to read of an input that the user named on purpose: standard
// input or CON.
std::uint64_t input_limit(int fd, const std::optional<fs::Status>& input,
                          const std::optional<fs::Status>& output) {
    if (!input) return UINT64_MAX;
    if (input->kind == fs::FileKind::device && !fs::is_terminal(fd)) return kDeviceReadLimit;
    return read_limit(*input, output);
}

}  // namespace

namespace {

// What a find line asks for: its text, its switches and its files.
struct FindRequest {
    std::string text;
    LineSearchOptions options;
    // The words that name files, in `arguments`; the vector is the buffers'.
    std::vector<const std::string*>& files;
};

// The words of a find line as find reads them; nothing (after its message)
// when they are not a find line.
std::optional<FindRequest> parse_find_words(const Arguments& arguments, Streams& streams, int code_page,
                                            std::vector<const std::string*>& files) {
    files.clear();
    FindRequest request{{}, {}, files};
    request.options.code_page = code_page;
    std::optional<std::string> text;
    for (const auto& word : arguments.words) {
        if (auto letters = parse_switches(word, kFindSwitches)) {
            for (char letter : *letters) {
                switch (letter) {
                case 'i':
                    request.options.ignore_case = true;
                    break;
                case 'v':
                    request.options.invert = true;
                    break;
                case 'c':
                    request.options.count_only = true;
                    break;
                case 'n':
                    request.options.numbered = true;
                    break;
                }
            }
            continue;
        }
        if (is_unknown_switch(word, kFindSwitches)) {
            streams.report("FIND: Invalid switch");
            return std::nullopt;
        }
        if (!text) {
            text = parse_quoted_text(arguments.text.substr(word.begin, word.end - word.begin));
            if (!text) {
                streams.report("FIND: Parameter format not correct");
                return std::nullopt;
            }
            continue;
        }
        request.files.push_back(&word.value);
    }
    if (!text) {
        streams.report("FIND: Parameter format not correct");
        return std::nullopt;
    }
    if (request.options.count_only) request.options.numbered = false;
    request.text = std::move(*text);
    return request;
}

// One input of find, opened: its descriptor, whether find closes it, and
// how far to read it; or why it cannot be searched. A named file keeps what
// it is, opened or not.
struct FindInput {
    int fd = -1;
    bool own_fd = true;
    std::uint64_t limit = UINT64_MAX;
    bool named_file = false;  // a file of the tree, not a device name
    fs::Status status;
    std::string failure;
};

// Opens one file that a find line names: a DOS device name as that device,
// anything else only as a regular file, never waiting.
FindInput open_find_input(const std::string& path, const Streams& streams,
                          const std::optional<fs::Status>& output_status, SearchBuffers& buffers) {
    FindInput input;
    auto device = dos_device(path);
    if (!device) {
        input.named_file = true;
        auto open = [&] { return open_input_file(path, buffers.hold_directories ? &buffers.names : nullptr); };
        auto file = open();
        // Out of descriptors while files searched wait to be closed in a
        // group: they are closed now, and the file opened again.
        if (!file && file.failure().code == EMFILE && buffers.closes.holds()) {
            buffers.closes.flush();
            file = open();
        }
        if (!file) {
            input.status.kind = file.failure().kind;
            input.failure = input_failure(path, file.failure());
            return input;
        }
        input.fd = file->fd;
        input.status = file->status;
        input.limit = read_limit(input.status, output_status);
        return input;
    }
    if (auto refusal = device_refusal(*device, true, false)) {
        input.failure = std::move(*refusal);
    } else if (device->device == DosDevice::nul) {
        auto null = fs::open_null(true);
        if (null)
            input.fd = *null;
        else
            input.failure = open_failure(path, null.error());
    } else if (!equals_ignoring_case(path, "con")) {
        // CON typed as a file reads the console. Spelt with an extension or
        // a directory part it is a name met in a tree (a list's
        // "...\con.txt"), and reading the console there would hold the
        // batch until someone typed.
        input.failure = "Device not searched - " + printable_name(path);
    } else {
        input.fd = streams.input_fd;
        input.own_fd = false;
        input.limit = input_limit(input.fd, status_of(input.fd), output_status);
    }
    return input;
}

// The search of a find line over its files, or over standard input when it
// names none.
int search_find_inputs(const FindRequest& request, Streams& streams, SearchBuffers& buffers,
                       const SearchGate* gate) {
    const auto& options = request.options;
    const auto& files = request.files;
    LineSearch search(request.text, options, buffers);
    auto& out = streams.out;
    auto output_status = streams.output_status ? std::optional(*streams.output_status) : status_of(out.fd());
    bool selected = false;
    bool failed = false;

    // Searches one input and writes what /C asks for; `name` is for messages.
    auto search_input = [&](int fd, std::uint64_t limit, std::string_view name, bool device) {
        auto result = search.run(fd, out, limit);
        if (options.count_only) {
            if (!files.empty()) out.write(": ");
            out.write_number(result.selected);
            out.write("\r\n");
        }
        selected = selected || result.selected > 0;
        if (result.read_error) {
            streams.report("Read error - " + printable_name(name) + ": " + error_text(result.read_error));
            failed = true;
        } else if (device && result.reached_limit) {
            streams.report("Device read stopped at 64 MiB - " + printable_name(name));
            failed = true;
        }
        if (result.lines_cut > 0)
            streams.report("Lines longer than 1 MiB written in part - " + printable_name(name));
    };

    if (files.empty() && gate) return kFindStoppedByGate;  // standard input is read in its turn only
    if (files.empty()) {
        auto input_status = status_of(streams.input_fd);
        auto limit = input_limit(streams.input_fd, input_status, output_status);
        search_input(streams.input_fd, limit, "standard input", limit == kDeviceReadLimit);
    }

    for (const auto* named : files) {
        const auto& argument = *named;
        bool wildcards = has_wildcards(argument);
        std::vector<std::string> expanded;
        if (wildcards) expanded = expand_file_argument(argument);
        auto paths = wildcards ? std::span<const std::string>(expanded) : std::span<const std::string>(&argument, 1);
        // A wildcard names files: a directory that it matches (a link to
        // one, say) is passed over without a word, as DOS passes it over.
        std::size_t files_named = 0;
        for (const auto& path : paths) {
            if (gate && !gate->may_open(path)) return kFindStoppedByGate;
            auto input = open_find_input(path, streams, output_status, buffers);
            if (input.fd >= 0 && input.named_file && gate && !gate->may_read(input.status)) {
                buffers.closes.close(input.fd);
                return kFindStoppedByGate;
            }
            bool directory = input.fd < 0 && input.named_file && input.status.kind == fs::FileKind::directory;
            if (wildcards && directory) continue;
            ++files_named;
            if (input.fd < 0) {
                streams.report(input.failure);
                failed = true;
                continue;
            }
            out.write("\r\n---------- ");
            write_printable(out, path);
            if (!options.count_only) out.write("\r\n");
            search_input(input.fd, input.limit, path, input.limit == kDeviceReadLimit);
            if (input.own_fd) buffers.closes.close(input.fd);
        }
        if (files_named == 0) {
            streams.report("File not found - " + printable_name(argument));
            failed = true;
        }
    }

    if (!streams.finish_output() || failed) return exit_status::kFindError;
    return selected ? exit_status::kOk : exit_status::kNotFound;
}

}  // namespace

int run_find(const Arguments& arguments, Streams& streams, SearchBuffers& buffers, int code_page,
             const SearchGate* gate) {
    auto request = parse_find_words(arguments, streams, code_page, buffers.files);
    if (!request) return exit_status::kFindError;
    return search_find_inputs(*request, streams, buffers, gate);
}

void builtin_find(Invocation& invocation) {
    auto& session = invocation.session;
    session.status =
        run_find(invocation.arguments(), invocation.streams, session.search_buffers, session.code_page);
}

}  // namespace qcmd
