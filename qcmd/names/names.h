// Names as DOS users see them: case-blind comparison, listing order, printable form.
#pragma once

#include <string>
#include <string_view>

namespace qcmd {

constexpr char to_lower_ascii(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + ('a' - 'A')) : c;
}

constexpr char to_upper_ascii(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - ('a' - 'A')) : c;
}

bool equals_ignoring_case(std::string_view a, std::string_view b);

// The order of a listing: by name without regard to ASCII case, letters
// compared as capitals as DOS does (so "_" comes after "Z"); names that
// differ only in case keep a fixed order by their bytes.
bool name_less(std::string_view a, std::string_view b);

// A name as it may be shown on one line: every byte below 32 (a line feed
// above all) becomes '?', as `ls -q` shows it.
std::string printable_name(std::string_view name);

inline bool is_hidden_name(std::string_view name) { return !name.empty() && name.front() == '.'; }

// Where the last '/' or '\' of a path stands, or npos. A loop of its own:
// find_last_of calls memchr on the set for every byte, and a search batch
// asks this several times a line.
inline std::size_t last_path_separator(std::string_view path) {
    for (auto i = path.size(); i > 0; --i) {
        if (path[i - 1] == '/' || path[i - 1] == '\\') return i - 1;
    }
    return std::string_view::npos;
}

}  // namespace qcmd
