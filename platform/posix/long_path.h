// open(2) and stat(2) for paths of any length, also beyond the system's PATH_MAX.
#pragma once

#include <sys/stat.h>
#include <string>

namespace platform::posix {

// As open(2). A path too long for the host is opened with openat(2) along
// its directories, so that a file as deep as a tree goes can be read.
int open_path(const std::string& path, int flags, mode_t mode = 0);

// As stat(2), with the same reach.
int stat_path(const std::string& path, struct stat& status);

}  // namespace platform::posix
