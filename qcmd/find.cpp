// The find command: its search text, its switches and the files it reads.
#include "qcmd/find.h"

#include "qcmd/file_glob.h"
#include "qcmd/fs.h"
#include "qcmd/line_search.h"
#include "qcmd/names.h"
#include "qcmd/wildcard.h"

#include <algorithm>
#include <cerrno>

namespace qcmd {

std::optional<std::string> parse_quoted_text(std::string_view raw)
{
    if (raw.empty() || raw.front() != '"')
        return std::nullopt;
    std::string text;
    std::size_t i = 1;
    while (i < raw.size()) {
        if (raw[i] == '"') {
            if (i + 1 < raw.size() && raw[i + 1] == '"') {
                text.push_back('"');
                i += 2;
                continue;
            }
            if (i + 1 != raw.size())
                return std::nullopt;
            return text;
        }
        text.push_back(raw[i++]);
    }
    return text;
}

namespace {

constexpr std::string_view find_switches = "ivcn";

// How much of an input to read. A file that is also the output (a search
// batch line "find ... quorbisk.out >>quorbisk.out") is read only as far as
// it reached when the search began; else each line written would be read
// again and the file would grow without end.
std::uint64_t read_limit(fs::Status const& input, std::optional<fs::Status> const& output)
{
    if (!output || !input.is_regular || input.device != output->device || input.file != output->file)
        return UINT64_MAX;
    return input.size;
}

std::optional<fs::Status> status_of(int fd)
{
    fs::Status status;
    if (!fs::status_of(fd, status))
        return std::nullopt;
    return status;
}

// Opens a file named on the command line; a name with a NUL byte names no
// file here, whatever part of it open(2) would see.
int open_named_file(std::string const& path, fs::Status& status)
{
    if (path.find('\0') != std::string::npos) {
        errno = ENOENT;
        return -1;
    }
    int fd = fs::open_read(path);
    if (fd < 0 && errno == ENOENT && path.find('\\') != std::string::npos) {
        auto with_slashes = path;
        std::replace(with_slashes.begin(), with_slashes.end(), '\\', '/');
        fd = fs::open_read(with_slashes);
    }
    if (fd >= 0) {
        if (!fs::status_of(fd, status) || status.is_directory) {
            fs::close(fd);
            errno = EISDIR;
            return -1;
        }
    }
    return fd;
}

}

int run_find(Arguments const& arguments, Streams& streams, SearchBuffers& buffers)
{
    LineSearchOptions options;
    std::optional<std::string> text;
    std::vector<std::string> files;
    for (auto const& word : arguments.words) {
        if (auto letters = parse_switches(word, find_switches)) {
            for (char letter : *letters) {
                switch (letter) {
                case 'i': options.ignore_case = true; break;
                case 'v': options.invert = true; break;
                case 'c': options.count_only = true; break;
                case 'n': options.numbered = true; break;
                }
            }
            continue;
        }
        if (is_unknown_switch(word, find_switches)) {
            streams.report("FIND: Invalid switch");
            return 2;
        }
        if (!text) {
            text = parse_quoted_text(arguments.text.substr(word.begin, word.end - word.begin));
            if (!text) {
                streams.report("FIND: Parameter format not correct");
                return 2;
            }
            continue;
        }
        files.push_back(word.value);
    }
    if (!text) {
        streams.report("FIND: Parameter format not correct");
        return 2;
    }
    if (options.count_only)
        options.numbered = false;

    LineSearch search(*text, options, buffers);
    auto& out = streams.out;
    auto output_status = status_of(out.fd());
    bool selected = false;
    bool failed = false;

    if (files.empty()) {
        auto input_status = status_of(streams.input_fd);
        auto limit = input_status ? read_limit(*input_status, output_status) : UINT64_MAX;
        auto result = search.run(streams.input_fd, out, limit);
        if (options.count_only) {
            out.write_number(result.selected);
            out.write("\r\n");
        }
        selected = result.selected > 0;
        if (result.read_error) {
            streams.report("Read error - standard input: " + error_text(result.read_error));
            failed = true;
        }
    }

    for (auto const& argument : files) {
        std::vector<std::string> paths;
        if (has_wildcards(argument))
            paths = expand_file_argument(argument);
        else
            paths.push_back(argument);
        if (paths.empty()) {
            streams.report("File not found - " + printable_name(argument));
            failed = true;
            continue;
        }
        for (auto const& path : paths) {
            fs::Status status;
            int fd = open_named_file(path, status);
            if (fd < 0) {
                streams.report("File not found - " + printable_name(path));
                failed = true;
                continue;
            }
            out.write("\r\n---------- ");
            write_printable(out, path);
            if (!options.count_only)
                out.write("\r\n");
            auto result = search.run(fd, out, read_limit(status, output_status));
            fs::close(fd);
            if (options.count_only) {
                out.write(": ");
                out.write_number(result.selected);
                out.write("\r\n");
            }
            selected = selected || result.selected > 0;
            if (result.read_error) {
                streams.report("Read error - " + printable_name(path) + ": " + error_text(result.read_error));
                failed = true;
            }
        }
    }

    if (!streams.finish_output())
        return 2;
    if (failed)
        return 2;
    return selected ? 0 : 1;
}

}
