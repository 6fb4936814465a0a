#include "qcmd/find.h"

#include "qcmd/file_glob.h"
#include "qcmd/line_search.h"
#include "qcmd/names.h"
#include "qcmd/wildcard.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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
// A regular file is read as far as its size at opening, so its end needs no
// read of its own. One that says it is empty may still have bytes to give
// (those of /proc), so it is read to its end.
std::uint64_t read_limit(struct stat const& input, std::optional<struct stat> const& output)
{
    if (!S_ISREG(input.st_mode))
        return UINT64_MAX;
    bool is_output = output && input.st_dev == output->st_dev && input.st_ino == output->st_ino;
    if (!is_output && input.st_size == 0)
        return UINT64_MAX;
    return static_cast<std::uint64_t>(input.st_size);
}

std::optional<struct stat> status_of(int fd)
{
    struct stat status;
    if (::fstat(fd, &status) != 0)
        return std::nullopt;
    return status;
}

// Opens a file named on the command line; a name with a NUL byte names no
// file here, whatever part of it open(2) would see.
int open_named_file(std::string const& path, struct stat& status)
{
    if (path.find('\0') != std::string::npos) {
        errno = ENOENT;
        return -1;
    }
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT && path.find('\\') != std::string::npos) {
        auto with_slashes = path;
        std::replace(with_slashes.begin(), with_slashes.end(), '\\', '/');
        fd = ::open(with_slashes.c_str(), O_RDONLY | O_CLOEXEC);
    }
    if (fd >= 0) {
        if (::fstat(fd, &status) != 0 || S_ISDIR(status.st_mode)) {
            ::close(fd);
            errno = EISDIR;
            return -1;
        }
    }
    return fd;
}

}

int run_find(Arguments const& arguments, Streams& streams, SearchBuffers& buffers, SearchGate const* gate)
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
    auto output_status = streams.output_status ? std::optional(*streams.output_status) : status_of(out.fd());
    bool selected = false;
    bool failed = false;

    if (files.empty() && gate)
        return find_stopped_by_gate; // standard input is read in its turn only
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
            struct stat status;
            if (gate && !gate->may_open(path))
                return find_stopped_by_gate;
            int fd = open_named_file(path, status);
            if (fd >= 0 && gate && !gate->may_read(status)) {
                ::close(fd);
                return find_stopped_by_gate;
            }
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
            ::close(fd);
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
