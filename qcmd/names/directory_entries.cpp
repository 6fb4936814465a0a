// Reading a directory's entries in listing order.
#include "qcmd/names/directory_entries.h"

#include "qcmd/names/names.h"
#include "qcmd/os/fs.h"

#include <algorithm>

namespace qcmd {

int read_directory(fs::Directory& directory, std::vector<DirectoryEntry>& entries) {
    if (int error = directory.read(entries)) return error;
    std::sort(entries.begin(), entries.end(),
              [](const DirectoryEntry& a, const DirectoryEntry& b) { return name_less(a.name, b.name); });
    return 0;
}

}  // namespace qcmd
