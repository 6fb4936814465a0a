// The rules for a file written in a sticky directory that others may write, for both programs.
#pragma once

#include <string>
#include <sys/stat.h>
#include <sys/types.h>

namespace platform::posix {

// How far a path reaches: as open(2) and stat(2) take it, or also beyond
// PATH_MAX (platform/posix/long_path.h).
enum class Reach { kPathMax, kAnyLength };

// In a sticky directory that others may write, another user may put
// anything under a name the user is about to write: a link to a file of the
// user's, or a file of the other user's that the user would then fill.
// Only what the user or the directory's owner owns is trusted there; the
// kernel's protected_symlinks and protected_regular rules, kept also where
// the kernel does not keep them.
bool is_shared(const struct stat& directory);
bool is_trusted(uid_t owner, const struct stat& directory, uid_t user);

// The directory that holds the last part of a path: "." for a bare name.
std::string directory_part(const std::string& path);

// open(2) with those rules: a symbolic link as the last part is followed
// only when it is trusted; an existing regular file reached without a link is
// not kept open for writing when it is not trusted. Both fail with EACCES.
// O_TRUNC is applied only after the check (a regular file is cut then), so
// that a refused file keeps its bytes. EINTR is retried.
int open_guarded(const std::string& path, int flags, mode_t mode, Reach reach = Reach::kPathMax);

// Whether the name may be removed: 0, or EACCES for a regular file that the
// rules do not trust (removing it would make room for a file of the user's
// under a name another user chose). A link is removed, never followed, so
// links pass; so does a name that cannot be looked at (the removal says why).
int removal_refused(const std::string& path);

}  // namespace platform::posix
