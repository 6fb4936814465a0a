// Many opens in one system call: a small io_uring of the calling thread's own, driven by raw system calls.
#include "qcmd/os/posix/open_ring.h"

#include <atomic>
#include <cerrno>
#include <cstring>

#if defined(__linux__) && __has_include(<linux/io_uring.h>)
#include <fcntl.h>
#include <linux/io_uring.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>
#if defined(SYS_io_uring_setup) && defined(SYS_io_uring_enter)
#define QCMD_OPEN_RING 1
#endif
#endif

// ThreadSanitizer sees the descriptors that a ring makes come from nowhere,
// and the threads share one table there anyway.
#if defined(__SANITIZE_THREAD__)
#undef QCMD_OPEN_RING
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#undef QCMD_OPEN_RING
#endif
#endif

namespace qcmd::fs {

namespace {

std::atomic<bool> rings_usable{true};

}  // namespace

bool open_rings_usable() { return rings_usable.load(std::memory_order_relaxed); }
void give_up_open_rings() { rings_usable.store(false, std::memory_order_relaxed); }

void OpenRingDeleter::operator()(OpenRing* ring) const { delete ring; }

#if defined(QCMD_OPEN_RING)

namespace {

// As the kernel's struct open_how, which older headers lack.
struct OpenHow {
    std::uint64_t flags, mode, resolve;
};

template <typename T>
T* at(void* base, std::uint32_t offset) {
    return reinterpret_cast<T*>(static_cast<char*>(base) + offset);
}

}  // namespace

std::unique_ptr<OpenRing, OpenRingDeleter> OpenRing::make() {
    if (!open_rings_usable()) return nullptr;
    std::unique_ptr<OpenRing, OpenRingDeleter> ring(new (std::nothrow) OpenRing);
    if (!ring) return nullptr;
    // ENOSYS, EPERM (kernel.io_uring_disabled, a filter), EACCES, short of
    // memory or descriptors, or an old kernel's ring: the files are opened
    // one by one from now on, without a failing call for each group of them.
    if (!ring->set_up()) {
        give_up_open_rings();
        return nullptr;
    }
    return ring;
}

bool OpenRing::set_up() {
    io_uring_params params;
    std::memset(&params, 0, sizeof params);
    // Used by this thread alone, which waits for what it submits: the
    // kernel may then skip the work that sharing would need.
#if defined(IORING_SETUP_SINGLE_ISSUER) && defined(IORING_SETUP_COOP_TASKRUN)
    params.flags = IORING_SETUP_SINGLE_ISSUER | IORING_SETUP_COOP_TASKRUN;
#endif
    long fd = ::syscall(SYS_io_uring_setup, kEntries, &params);
    if (fd < 0 && errno == EINVAL && params.flags != 0) {
        std::memset(&params, 0, sizeof params);
        fd = ::syscall(SYS_io_uring_setup, kEntries, &params);
    }
    if (fd < 0) return false;
    fd_ = static_cast<int>(fd);
    // Both rings in one mapping, as every system with openat2 has it.
    if (!(params.features & IORING_FEAT_SINGLE_MMAP) || params.sq_entries < kEntries) return false;
    auto sq_size = params.sq_off.array + params.sq_entries * sizeof(unsigned);
    auto cq_size = params.cq_off.cqes + params.cq_entries * sizeof(io_uring_cqe);
    rings_size_ = sq_size > cq_size ? sq_size : cq_size;
    void* rings =
        ::mmap(nullptr, rings_size_, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_POPULATE, fd_, IORING_OFF_SQ_RING);
    if (rings == MAP_FAILED) return false;
    rings_ = rings;
    entries_size_ = params.sq_entries * sizeof(io_uring_sqe);
    void* entries =
        ::mmap(nullptr, entries_size_, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_POPULATE, fd_, IORING_OFF_SQES);
    if (entries == MAP_FAILED) return false;
    entries_ = entries;
    sq_tail_ = at<unsigned>(rings, params.sq_off.tail);
    sq_mask_ = at<unsigned>(rings, params.sq_off.ring_mask);
    sq_array_ = at<unsigned>(rings, params.sq_off.array);
    cq_head_ = at<unsigned>(rings, params.cq_off.head);
    cq_tail_ = at<unsigned>(rings, params.cq_off.tail);
    cq_mask_ = at<unsigned>(rings, params.cq_off.ring_mask);
    cqes_ = at<void>(rings, params.cq_off.cqes);
    return true;
}

OpenRing::~OpenRing() {
    if (entries_) ::munmap(entries_, entries_size_);
    if (rings_) ::munmap(rings_, rings_size_);
    if (fd_ >= 0) ::close(fd_);
}

bool OpenRing::open_all(std::vector<Open>& opens) {
    auto count = static_cast<unsigned>(opens.size());
    if (count == 0) return true;
    if (count > kEntries) return false;
    OpenHow hows[kEntries];
    auto* entries = static_cast<io_uring_sqe*>(entries_);
    unsigned tail = *sq_tail_;  // only this thread writes it
    for (unsigned i = 0; i < count; ++i) {
        hows[i] = OpenHow{opens[i].flags, 0, 0};
        unsigned slot = (tail + i) & *sq_mask_;
        auto& entry = entries[slot];
        std::memset(&entry, 0, sizeof entry);
        entry.opcode = IORING_OP_OPENAT2;
        entry.fd = opens[i].base;
        entry.addr = reinterpret_cast<std::uintptr_t>(opens[i].name);
        entry.len = sizeof(OpenHow);
        entry.off = reinterpret_cast<std::uintptr_t>(&hows[i]);
        entry.user_data = i;
        sq_array_[slot] = slot;
        opens[i].result = -EINPROGRESS;
    }
    __atomic_store_n(sq_tail_, tail + count, __ATOMIC_RELEASE);

    unsigned done = 0;
    unsigned to_submit = count;
    int refusals = 0;
    auto* completions = static_cast<io_uring_cqe*>(cqes_);
    for (;;) {
        unsigned head = *cq_head_;
        unsigned end = __atomic_load_n(cq_tail_, __ATOMIC_ACQUIRE);
        for (; head != end; ++head) {
            const auto& completion = completions[head & *cq_mask_];
            if (completion.user_data < count) {
                opens[completion.user_data].result = completion.res;
                ++done;
            }
        }
        __atomic_store_n(cq_head_, head, __ATOMIC_RELEASE);
        if (done == count) return true;
        long entered = ::syscall(SYS_io_uring_enter, fd_, to_submit, 1U, IORING_ENTER_GETEVENTS, nullptr, 0);
        if (entered >= 0) {
            auto submitted = static_cast<unsigned>(entered);
            to_submit -= submitted < to_submit ? submitted : to_submit;
            continue;
        }
        if (errno == EINTR) continue;
        // Short of memory for the moment: a few tries, then this ring is
        // given up, with whatever it opened closed again.
        if ((errno == EAGAIN || errno == EBUSY) && ++refusals < 100) continue;
        break;
    }
    for (auto& open : opens)
        if (open.result >= 0) ::close(open.result);
    return false;
}

#else

std::unique_ptr<OpenRing, OpenRingDeleter> OpenRing::make() { return nullptr; }
OpenRing::~OpenRing() = default;
bool OpenRing::open_all(std::vector<Open>&) { return false; }

#endif

}  // namespace qcmd::fs
