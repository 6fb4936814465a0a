// Reading a directory's entries in listing order.
#include "qcmd/directory.h"

#include "qcmd/names.h"

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

namespace qcmd {

int read_directory(void* directory_stream, std::vector<DirectoryEntry>& entries)
{
    auto* directory = static_cast<DIR*>(directory_stream);
    int fd = ::dirfd(directory);
    for (;;) {
        errno = 0;
        auto* entry = ::readdir(directory);
        if (!entry) {
            if (errno != 0)
                return errno;
            break;
        }
        std::string_view name(entry->d_name);
        if (name == "." || name == "..")
            continue;
        bool is_directory = false;
#ifdef DT_DIR
        if (entry->d_type == DT_DIR) {
            is_directory = true;
        } else if (entry->d_type == DT_UNKNOWN) {
#else
        {
#endif
            struct stat status;
            if (::fstatat(fd, entry->d_name, &status, AT_SYMLINK_NOFOLLOW) == 0)
                is_directory = S_ISDIR(status.st_mode);
        }
        entries.push_back({ std::string(name), is_directory });
    }
    std::sort(entries.begin(), entries.end(),
        [](DirectoryEntry const& a, DirectoryEntry const& b) { return name_less(a.name, b.name); });
    return 0;
}

}
