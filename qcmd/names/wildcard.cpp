// DOS-style wildcard matching of names.
#include "qcmd/names/wildcard.h"

#include "qcmd/names/names.h"

namespace qcmd {

// Two memchr: find_first_of looks each byte up in the set with a call of
// its own, and a batch asks this of every file it searches.
bool has_wildcards(std::string_view text) {
    return text.find('*') != std::string_view::npos || text.find('?') != std::string_view::npos;
}

// What is left of the pattern once the name is used up: only stars, or a
// dot followed by at least one star and nothing else but stars.
static bool matches_end_of_name(std::string_view rest) {
    std::size_t i = 0;
    while (i < rest.size() && rest[i] == '*') ++i;
    if (i == rest.size()) return true;
    if (rest[i] != '.') return false;
    ++i;
    std::size_t stars = 0;
    while (i < rest.size() && rest[i] == '*') {
        ++i;
        ++stars;
    }
    return i == rest.size() && stars > 0;
}

bool wildcard_match(std::string_view pattern, std::string_view name) {
    // "*.h" and its like, which nearly every list is made with: the star
    // takes everything up to the rest, and nothing but an end of the name
    // can take a rest of plain bytes. A walk asks this of every name, and
    // the general way took a fifth of its work.
    if (!pattern.empty() && pattern[0] == '*' && pattern.find('*', 1) == std::string_view::npos &&
        pattern.find('?', 1) == std::string_view::npos) {
        auto rest = pattern.substr(1);
        return name.size() >= rest.size() && equals_ignoring_case(rest, name.substr(name.size() - rest.size()));
    }
    std::size_t p = 0;
    std::size_t n = 0;
    std::size_t star = std::string_view::npos;
    std::size_t star_name = 0;
    for (;;) {
        if (n == name.size() && matches_end_of_name(pattern.substr(p))) return true;
        if (n < name.size() && p < pattern.size()) {
            char pc = pattern[p];
            if (pc == '*') {
                star = p++;
                star_name = n;
                continue;
            }
            if (pc == '?' || to_lower_ascii(pc) == to_lower_ascii(name[n])) {
                ++p;
                ++n;
                continue;
            }
        } else if (n == name.size() && p < pattern.size() && pattern[p] == '*') {
            // A star that may match nothing at the end; the end test above
            // has already said no to the rest, so move past it.
            star = p++;
            star_name = n;
            continue;
        }
        // Mismatch: let the last star take one more byte.
        if (star == std::string_view::npos || star_name >= name.size()) return false;
        p = star + 1;
        n = ++star_name;
    }
}

}  // namespace qcmd
