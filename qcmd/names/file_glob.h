// The files that a wildcard FILE argument of find names.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace qcmd {

// The files that a FILE argument with '?' or '*' names, in listing order.
// The wildcards may stand in any part of the path, since a listed path whose
// names held a double quote or a line feed comes back with '?' in their
// place. Where some of the matches are shown exactly as the argument (each
// '?' standing for a '?', a double quote or a byte below 32, nothing else
// differing), only those are taken: that is the file the listing meant, and
// a neighbour such as "aXb" for "a?b" is not searched twice.
std::vector<std::string> expand_file_argument(std::string_view argument);

// How a listing shows a name: a double quote or a byte below 32 as '?'.
std::string listed_form(std::string_view name);

}  // namespace qcmd
