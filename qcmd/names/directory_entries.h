// Reading a directory's entries in listing order.
#pragma once

#include "qcmd/os/fs.h"

#include <vector>

namespace qcmd {

// Reads the entries of an open directory, without "." and "..", sorted in
// listing order; after a failed read, what was read, unsorted.
Result<void> read_directory(fs::Directory& directory, std::vector<DirectoryEntry>& entries);

// Sorts entries in listing order (name_less).
void sort_entries(std::vector<DirectoryEntry>& entries);

}  // namespace qcmd
