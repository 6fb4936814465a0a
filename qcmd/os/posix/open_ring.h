// Many opens in one system call: a small io_uring of the calling thread's own, driven by raw system calls.
#pragma once

#include "qcmd/os/fs.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace qcmd::fs {

// A ring made by one thread and used by it alone. Each open is the one that
// openat2 makes with the same arguments; the ring only saves the system
// call each.
class OpenRing {
public:
    // Nothing where the system has no io_uring, or forbids it (a container's
    // filter, kernel.io_uring_disabled); then never again in this process.
    static std::unique_ptr<OpenRing, OpenRingDeleter> make();
    ~OpenRing();
    OpenRing(const OpenRing&) = delete;
    OpenRing& operator=(const OpenRing&) = delete;

    // How many opens one call of open_all takes at most.
    static constexpr unsigned kEntries = 32;

    struct Open {
        int base;          // a directory's descriptor, or AT_FDCWD
        const char* name;  // ends with a NUL; stays until open_all returns
        std::uint64_t flags;
        int result;  // set by open_all: the descriptor, or -errno
    };
    // Opens them all, at most kEntries, and waits for every one. False when
    // the ring failed: then none of them is open, and `result` means nothing.
    bool open_all(std::vector<Open>& opens);

private:
    OpenRing() = default;
    // Makes the ring and maps it; false where it cannot.
    bool set_up();
    int fd_{-1};
    void* rings_{nullptr};
    std::size_t rings_size_{0};
    void* entries_{nullptr};
    std::size_t entries_size_{0};
    unsigned* sq_tail_{nullptr};
    unsigned* sq_mask_{nullptr};
    unsigned* sq_array_{nullptr};
    unsigned* cq_head_{nullptr};
    unsigned* cq_tail_{nullptr};
    unsigned* cq_mask_{nullptr};
    void* cqes_{nullptr};
};

// Whether rings may be made: false once one could not be made or failed,
// or once an open in one was refused in a way the system call might not
// refuse.
bool open_rings_usable();
void give_up_open_rings();

}  // namespace qcmd::fs
