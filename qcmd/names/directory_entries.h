// Reading a directory's entries in listing order.
#pragma once

#include "qcmd/os/fs.h"

#include <vector>

namespace qcmd {

// Reads the entries of an open directory, without "." and "..", sorted in
// listing order. Returns 0 or the errno of a failed read.
int read_directory(fs::Directory& directory, std::vector<DirectoryEntry>& entries);

}  // namespace qcmd
