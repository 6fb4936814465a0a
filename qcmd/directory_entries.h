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
};

// Reads the entries of an open directory, without "." and "..", sorted in
// listing order. Returns 0 or the errno of a failed read.
int read_directory(fs::Directory& directory, std::vector<DirectoryEntry>& entries);

}  // namespace qcmd
