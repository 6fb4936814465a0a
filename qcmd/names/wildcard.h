// DOS-style wildcard matching of names.
#pragma once

#include <string_view>

namespace qcmd {

bool has_wildcards(std::string_view text);

// DOS-style name matching: '*' stands for any run of bytes, '?' for one byte,
// letters compare without regard to ASCII case. A pattern ending in ".*" also
// matches a name without that dot, so "*.*" matches every name.
bool wildcard_match(std::string_view pattern, std::string_view name);

}  // namespace qcmd
