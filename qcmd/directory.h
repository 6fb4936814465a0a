// Reading a directory's entries in listing order.
#pragma once

#include <string>
#include <vector>

namespace qcmd {

struct DirectoryEntry {
    std::string name;
    bool is_directory { false }; // a real directory; a symbolic link to one is not
};

// Reads the entries of an open directory stream (a DIR*), without "." and
// "..", sorted in listing order. Returns 0 or the errno of a failed read.
int read_directory(void* directory_stream, std::vector<DirectoryEntry>& entries);

}
