// Reading a directory's entries in listing order.
#include "qcmd/names/directory_entries.h"

#include "qcmd/names/names.h"
#include "qcmd/os/fs.h"

#include <algorithm>
#include <cstdint>

namespace qcmd {

namespace {

// The first eight bytes of a name in capitals, the first the highest, and
// zeros after a shorter name's end (no name holds a zero byte): two keys
// that differ order their names as name_less does, so the sort compares
// names only where their first eight bytes agree.
std::uint64_t order_key(std::string_view name) {
    std::uint64_t key = 0;
    std::size_t n = std::min<std::size_t>(name.size(), 8);
    for (std::size_t i = 0; i < n; ++i)
        key |= static_cast<std::uint64_t>(static_cast<unsigned char>(to_upper_ascii(name[i]))) << (56 - 8 * i);
    return key;
}

struct Sorted {
    std::uint64_t key;
    std::uint32_t index;
};

}  // namespace

void sort_entries(std::vector<DirectoryEntry>& entries) {
    if (entries.size() < 2) return;
    // Keys and indices sort as small plain values; the entries move once.
    std::vector<Sorted> order(entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i) order[i] = {order_key(entries[i].name), static_cast<std::uint32_t>(i)};
    std::sort(order.begin(), order.end(), [&entries](const Sorted& a, const Sorted& b) {
        if (a.key != b.key) return a.key < b.key;
        return name_less(entries[a.index].name, entries[b.index].name);
    });
    std::vector<DirectoryEntry> sorted;
    sorted.reserve(entries.size());
    for (const auto& at : order) sorted.push_back(std::move(entries[at.index]));
    entries.swap(sorted);
}

Result<void> read_directory(fs::Directory& directory, std::vector<DirectoryEntry>& entries) {
    if (auto read = directory.read(entries); !read) return read;
    sort_entries(entries);
    return {};
}

}  // namespace qcmd
