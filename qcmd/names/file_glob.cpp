// The files that a wildcard FILE argument of find names.
#include "qcmd/names/file_glob.h"

#include "qcmd/names/directory_entries.h"
#include "qcmd/names/names.h"
#include "qcmd/names/wildcard.h"
#include "qcmd/os/fs.h"
#include "qcmd/os/win32/path_forms.h"

#include <algorithm>

namespace qcmd {

// Each byte is replaced one for one, so the length never changes; expand relies on that when it
// compares the result with a whole pattern part.
std::string listed_form(std::string_view name) {
    std::string shown(name);
    for (auto& c : shown) {
        if (c == '"' || static_cast<unsigned char>(c) < 32) c = '?';
    }
    return shown;
}

namespace {

// One path built so far. The exact flag starts true and survives a wildcard part only if the
// entry's listed form equals that part; parts without wildcards leave it alone.
struct Candidate {
    std::string path;
    bool exact;
};

// With the platform's separator: a Windows path is written with '\'.
std::string joined(const std::string& directory, std::string_view name) {
    // An empty directory is the start of a relative argument, so the name stays bare, with no "./"
    // before it.
    if (directory.empty()) return std::string(name);
    // "C:" is the drive's current directory, "C:\" its root.
    bool drive_relative = fs::kSeparator == '\\' && directory.size() == 2 && directory[1] == ':';
    if (directory.back() == '/' || directory.back() == fs::kSeparator || drive_relative)
        return directory + std::string(name);
    return directory + fs::kSeparator + std::string(name);
}

// The root that a path begins with, taken as it stands: on Windows "C:\",
// "\\server\share\" and the \\?\ forms, whose '?' is no wildcard.
std::size_t root_length(std::string_view argument) {
    if (fs::kSeparator != '\\') return 0;
    // Slashes are swapped one for one, so a length measured on this copy also holds for the
    // argument itself.
    std::string with_backslashes(argument);
    std::replace(with_backslashes.begin(), with_backslashes.end(), '/', '\\');
    auto length = win32::root_length(with_backslashes);
    bool separator_follows =
        length > 0 && length < argument.size() && (argument[length] == '\\' || argument[length] == '/');
    return separator_follows ? length + 1 : length;
}

std::vector<std::string_view> split_parts(std::string_view path, std::string_view separators) {
    std::vector<std::string_view> parts;
    std::size_t i = 0;
    while (i <= path.size()) {
        auto end = path.find_first_of(separators, i);
        if (end == std::string_view::npos) end = path.size();
        // Empty parts are dropped: "a//b/" gives "a" and "b".
        if (end > i) parts.push_back(path.substr(i, end - i));
        i = end + 1;
    }
    return parts;
}

// Works through the parts from left to right, with current holding every path that fits so far. A
// part without wildcards is appended without a look at the disk, so a returned path that ends in
// such a part may not exist.
std::vector<Candidate> expand(std::string_view argument, std::string_view separators) {
    auto root = root_length(argument);
    bool absolute = !argument.empty() && separators.find(argument.front()) != std::string_view::npos;
    std::string start = root > 0 ? std::string(argument.substr(0, root)) : absolute ? "/" : "";
    std::vector<Candidate> current{{start, true}};
    auto parts = split_parts(argument.substr(root), separators);
    for (std::size_t k = 0; k < parts.size() && !current.empty(); ++k) {
        auto part = parts[k];
        bool last = k + 1 == parts.size();
        if (!has_wildcards(part)) {
            for (auto& candidate : current) candidate.path = joined(candidate.path, part);
            continue;
        }
        std::vector<Candidate> next;
        for (const auto& candidate : current) {
            auto directory = fs::Directory::open(candidate.path.empty() ? "." : candidate.path);
            // A candidate that can't be opened as a directory drops out here, such as a plain file
            // that matched an earlier part.
            if (!directory) continue;
            std::vector<DirectoryEntry> entries;
            (void)read_directory(**directory, entries);  // what could be read is searched
            for (const auto& entry : entries) {
                // A leading dot must be asked for: "*" passes over ".x", while ".*" can take it.
                if (entry.name_lost || (is_hidden_name(entry.name) && part.front() != '.')) continue;
                if ((last && entry.is_directory) || !wildcard_match(part, entry.name)) continue;
                // This comparison minds case although wildcard_match does not: "A?c" matches "abc"
                // and "a?c", but neither is exact.
                bool exact = candidate.exact && listed_form(entry.name) == part;
                next.push_back({joined(candidate.path, entry.name), exact});
            }
        }
        current = std::move(next);
    }
    return current;
}

}  // namespace

std::vector<std::string> expand_file_argument(std::string_view argument) {
    auto candidates = expand(argument, "/");
    // A backslash is first taken as an ordinary byte of a name; it separates parts only once that
    // reading has found nothing.
    if (candidates.empty() && argument.find('\\') != std::string_view::npos)
        candidates = expand(argument, "/\\");
    bool any_exact =
        std::any_of(candidates.begin(), candidates.end(), [](const Candidate& c) { return c.exact; });
    std::vector<std::string> paths;
    for (auto& candidate : candidates) {
        if (candidate.exact || !any_exact) paths.push_back(std::move(candidate.path));
    }
    return paths;
}

}  // namespace qcmd
