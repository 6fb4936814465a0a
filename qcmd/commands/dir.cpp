// The dir command: the names matching a pattern, with /B and /S.
#include "qcmd/commands/dir.h"

#include "qcmd/commands/builtin.h"
#include "qcmd/names/directory_entries.h"
#include "qcmd/names/names.h"
#include "qcmd/names/wildcard.h"
#include "qcmd/os/dir_path.h"
#include "qcmd/os/fs.h"
#include "qcmd/os/libc_extras.h"

#include <cerrno>
#include <cstdio>
#include <ctime>

namespace qcmd {

namespace {

struct Totals {
    unsigned long long files{0};
    unsigned long long directories{0};
    unsigned long long bytes{0};
};

std::string grouped(unsigned long long value) {
    auto digits = std::to_string(value);
    std::string result;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0) result += ',';
        result += digits[i];
    }
    return result;
}

std::string padded(std::string text, std::size_t width) {
    if (text.size() < width) text.insert(0, width - text.size(), ' ');
    return text;
}

class Lister {
public:
    Lister(std::string_view pattern, bool bare, bool recurse, Streams& streams)
        : pattern_(pattern), bare_(bare), recurse_(recurse), streams_(streams), out_(streams.out) {}

    // `path` is the directory as it is shown: full with /S, as given without.
    void list(fs::Directory& directory, std::string& path) {
        std::vector<DirectoryEntry> entries;
        if (auto read = read_directory(directory, entries); !read) report_unreadable(path, read.error());

        bool header_written = false;
        Totals here;
        for (const auto& entry : entries) {
            if (is_hidden_name(entry.name)) continue;
            if (entry.name_lost) {
                // Neither listed nor left out in silence; a directory so
                // named hides what is below it.
                if (wildcard_match(pattern_, entry.name) || (recurse_ && entry.is_directory))
                    report_lost(path, entry.name);
                continue;
            }
            if (!wildcard_match(pattern_, entry.name)) continue;
            ++found_;
            if (bare_) {
                if (recurse_) {
                    write_printable(out_, fs::shown_path(path));
                    if (path.back() != '/') out_.write(fs::kSeparator);
                }
                write_printable(out_, entry.name);
                out_.write("\r\n");
                continue;
            }
            if (!header_written) {
                out_.write("\r\n Directory of ");
                write_printable(out_, fs::shown_path(path));
                out_.write("\r\n\r\n");
                header_written = true;
            }
            write_detail(directory, entry, here);
        }
        if (header_written) {
            write_summary(here, !recurse_);
            totals_.files += here.files;
            totals_.directories += here.directories;
            totals_.bytes += here.bytes;
        }

        if (!recurse_) return;
        for (const auto& entry : entries) {
            if (!entry.is_directory || entry.name_lost || is_hidden_name(entry.name)) continue;
            auto length = path.size();
            if (path.back() != '/') path += '/';
            path += entry.name;
            // Never through a link, also one that took the place of the
            // directory since it was read.
            auto child = directory.open_below(entry.name);
            if (!child) {
                int error = child.error();
                if (error != ELOOP && error != ENOTDIR) report_unreadable(path, error);
            } else {
                list(**child, path);
            }
            path.resize(length);
        }
    }

    void write_grand_total() {
        if (bare_ || !recurse_ || found_ == 0) return;
        out_.write("\r\n     Total Files Listed:\r\n");
        write_summary(totals_, true);
    }

    unsigned long long found() const { return found_; }

    void report_unreadable(const std::string& path, int error) {
        auto shown = printable_name(fs::shown_path(path));
        if (error == EACCES || error == EPERM)
            streams_.report("Access denied - " + shown);
        else
            streams_.report("Cannot read directory - " + shown + ": " + error_text(error));
    }

    void report_lost(const std::string& path, const std::string& name) {
        std::string full = path;
        if (!full.empty() && full.back() != '/') full += '/';
        streams_.report("Name without a UTF-8 form, not listed - " +
                        printable_name(fs::shown_path(full + name)));
    }

private:
    void write_detail(fs::Directory& directory, const DirectoryEntry& entry, Totals& totals) {
        auto found = directory.status(entry.name);
        bool known = found.ok();
        const fs::Status& status = *found;
        char when[32] = "                 ";
        if (known) {
            std::time_t seconds = static_cast<std::time_t>(status.modified);
            std::tm local{};
            if (::localtime_r(&seconds, &local)) std::strftime(when, sizeof when, "%Y-%m-%d  %H:%M", &local);
        }
        out_.write(when);
        if (known && status.kind == fs::FileKind::directory) {
            out_.write("    <DIR>          ");
            ++totals.directories;
        } else {
            auto size = known ? static_cast<unsigned long long>(status.size) : 0;
            out_.write(padded(grouped(size), 18));
            out_.write(' ');
            ++totals.files;
            totals.bytes += size;
        }
        write_printable(out_, entry.name);
        out_.write("\r\n");
    }

    void write_summary(const Totals& totals, bool with_directories) {
        out_.write(padded(grouped(totals.files), 16));
        out_.write(" File(s)");
        out_.write(padded(grouped(totals.bytes), 15));
        out_.write(" bytes\r\n");
        if (with_directories) {
            out_.write(padded(grouped(totals.directories), 16));
            out_.write(" Dir(s)\r\n");
        }
    }

    std::string_view pattern_;
    bool bare_;
    bool recurse_;
    Streams& streams_;
    Output& out_;
    unsigned long long found_{0};
    Totals totals_;
};

bool is_directory(const std::string& path) {
    auto status = fs::status(path);
    return status && status->kind == fs::FileKind::directory;
}

}  // namespace

int run_dir(const Arguments& arguments, Streams& streams) {
    bool bare = false;
    bool recurse = false;
    std::optional<std::string> pattern;
    for (const auto& word : arguments.words) {
        if (auto letters = parse_switches(word, "bs")) {
            for (char letter : *letters) {
                if (letter == 'b')
                    bare = true;
                else
                    recurse = true;
            }
            continue;
        }
        if (is_unknown_switch(word, "bs")) {
            streams.report("Invalid switch - " + word.value);
            return exit_status::kFailed;
        }
        if (pattern) {
            streams.report("Too many parameters - " + printable_name(word.value));
            return exit_status::kFailed;
        }
        pattern = word.value;
    }

    // Both slashes separate directory parts, as DOS users type them.
    std::string name = pattern.value_or("");
    auto length = pattern_directory_length(name);
    std::string directory = name.substr(0, length);
    name.erase(0, length);
    for (auto& c : directory) {
        if (c == '\\') c = '/';
    }
    if (name.empty()) {
        name = "*";
    } else if (!has_wildcards(name) && is_directory(directory + name)) {
        directory += name + "/";
        name = "*";
    }

    auto resolved = resolve_pattern_directory(directory);
    auto top = fs::Directory::open(resolved.opened);
    std::string shown = recurse || !bare ? resolved.full : directory;

    Lister lister(name, bare, recurse, streams);
    if (!top) {
        if (top.error() != ENOENT && top.error() != ENOTDIR) lister.report_unreadable(shown, top.error());
    } else {
        lister.list(**top, shown);
        lister.write_grand_total();
    }

    if (!streams.finish_output()) return exit_status::kFailed;
    if (lister.found() == 0) {
        streams.report("File Not Found");
        return exit_status::kNotFound;
    }
    return exit_status::kOk;
}

void builtin_dir(Invocation& invocation) {
    invocation.session.status = run_dir(invocation.arguments(), invocation.streams);
}

}  // namespace qcmd
