// Reading a directory's entries in listing order.
#pragma once

#include <string>
#include <vector>

namespace qcmd {

namespace fs {
class Directory;
}

struct DirectoryEntry {
    std::string name;
    bool is_directory{false};  // a real directory; a symbolic link to one is not
    // The system's name has no UTF-8 form (on Windows half a surrogate pair,
    // or wine's stand-in for a host name it cannot show): `name` is a
    // look-alike that opens nothing, to be reported and never listed.
    bool name_lost{false};
};

// Reads the entries of an open directory, without "." and "..", sorted in
// listing order. Returns 0 or the errno of a failed read.
int read_directory(fs::Directory& directory, std::vector<DirectoryEntry>& entries);

}  // namespace qcmd
