// Loaded with LD_PRELOAD: in every thread but the main one, each allocation
// of THREAD_MEMORY_FAILS_FROM bytes or more (default 1) fails, as when a
// data limit is reached while the main thread still has what it needs.
// glibc's own malloc does the rest.
#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <sys/syscall.h>
#include <unistd.h>

extern "C" void* __libc_malloc(std::size_t size);

namespace {
std::size_t failing_from() {
    // getenv allocates nothing, so it may be asked from inside malloc.
    static const std::size_t from = [] {
        const char* value = std::getenv("THREAD_MEMORY_FAILS_FROM");
        return value ? static_cast<std::size_t>(std::strtoull(value, nullptr, 10)) : std::size_t{1};
    }();
    return from;
}
}  // namespace

extern "C" void* malloc(std::size_t size) {
    if (size >= failing_from() && ::syscall(SYS_gettid) != ::getpid()) {
        errno = ENOMEM;
        return nullptr;
    }
    return __libc_malloc(size);
}
