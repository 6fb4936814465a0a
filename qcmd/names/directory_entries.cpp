// Reading a directory's entries in listing order.
#include "qcmd/names/directory_entries.h"

#include "qcmd/names/names.h"
#include "qcmd/os/fs.h"

#include <algorithm>

namespace qcmd {

Result<void> read_directory(fs::Directory& directory, std::vector<DirectoryEntry>& entries) {
    if (auto read = directory.read(entries); !read) return read;
    std::sort(entries.begin(), entries.end(),
              [](const DirectoryEntry& a, const DirectoryEntry& b) { return name_less(a.name, b.name); });
    return {};
}

}  // namespace qcmd
