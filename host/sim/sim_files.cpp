// The in-memory files: a map of names to bytes, handles, counted calls, scripted failures.
#include "host/sim/sim.h"

#include <algorithm>

namespace host::sim {

// Only the call counters go back to zero. The progress of the faults in seen_ stays, so a fault
// with nth 3 that has matched twice still fires at its next match.
void SimFiles::reset_counts() {
    std::fill(std::begin(counts_), std::end(counts_), 0);
}

void SimFiles::put(const std::string& name, const std::string& bytes) {
    // Only the bytes are replaced: an existing entry keeps its read_only mark.
    files[path(name)].data.assign(bytes.begin(), bytes.end());
}

std::optional<std::string> SimFiles::get(const std::string& name) const {
    auto it = files.find(path(name));
    // No entry gives nullopt, while an empty file gives an empty string.
    if (it == files.end()) return std::nullopt;
    return std::string(it->second.data.begin(), it->second.data.end());
}

// Counts the call, then walks the faults in order; the first that is due decides and ends the
// walk, so later faults do not see this call. An engaged result is the caller's final answer,
// nullopt lets the call go on.
std::optional<Answer> SimFiles::scripted(Call call, const std::string& name, uint16_t* short_count) {
    ++counts_[static_cast<int>(call)];
    for (std::size_t i = 0; i < faults.size(); ++i) {
        const Fault& f = faults[i];
        if (f.call != call) continue;
        if (!f.name.empty() && f.name != name) continue;
        // Progress belongs to the fault's position in faults, so reordering them hands it to
        // another fault.
        int seen = ++seen_[i];
        // With nth 2 the second match fires; with repeat the third and later ones do too.
        if (seen == f.nth || (f.repeat && seen > f.nth)) {
            // A short count does not end the call, it only makes it smaller. A caller that passes
            // no short_count gets the fault's answer instead.
            if (f.short_count && short_count) {
                *short_count = *f.short_count;
                return std::nullopt;
            }
            return f.answer;
        }
    }
    return std::nullopt;
}

// A file system resolves "." and ".." and doubled slashes; the maps hold the
// names resolved.
std::string SimFiles::resolved(const std::string& full_name) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    // The bound includes the size, so an empty name takes one turn with an empty part and comes
    // out as "/".
    while (start <= full_name.size()) {
        std::size_t stop = full_name.find('/', start);
        if (stop == std::string::npos) stop = full_name.size();
        std::string part = full_name.substr(start, stop - start);
        if (part == "..") {
            // At the root ".." has nothing to take away and is dropped.
            if (!parts.empty()) parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        start = stop + 1;
    }
    std::string out;
    // "/a/./b/../c" becomes "/a/c". A name without a leading slash is taken from the root, not
    // from cwd: "a/b" becomes "/a/b".
    for (const std::string& part : parts) out += "/" + part;
    return out.empty() ? "/" : out;
}

std::string SimFiles::directory_of(const std::string& full_name) const {
    auto slash = full_name.find_last_of('/');
    if (slash == std::string::npos || slash == 0) return "/";
    return full_name.substr(0, slash);
}

Answer SimFiles::missing(const std::string& full_name) const {
    std::string dir = directory_of(full_name);
    // A directory exists if it is cwd, the root or listed in directories; a stored file does not
    // make its own directory exist.
    if (dir != cwd && dir != "/" && !directories.count(dir)) return Answer::failure(doserr::kPathNotFound);
    return Answer::failure(doserr::kFileNotFound);
}

Answer SimFiles::current_directory(std::string& out) {
    if (auto a = scripted(Call::current_directory, "")) return *a;
    out = cwd;
    return Answer::success();
}

Answer SimFiles::open(const std::string& given_name, Access access) {
    const std::string full_name = resolved(given_name);
    // The script comes before the checks, so calls that would fail anyway are counted too. The
    // name is already resolved, and a fault's name must have that form to match.
    if (auto a = scripted(Call::open, full_name)) return *a;
    if (directories.count(full_name)) return Answer::failure(doserr::kAccessDenied);
    auto it = files.find(full_name);
    if (it == files.end()) return missing(full_name);
    if (access == Access::write_only && it->second.read_only) return Answer::failure(doserr::kAccessDenied);
    int h = next_handle_++;
    // The handle keeps the name, not an iterator: each read or write looks the file up again.
    handles[h] = Handle{full_name, access, 0};
    return Answer::success(static_cast<uint32_t>(h));
}

Answer SimFiles::create(const std::string& given_name) {
    const std::string full_name = resolved(given_name);
    if (auto a = scripted(Call::create, full_name)) return *a;
    std::string dir = directory_of(full_name);
    if (dir != cwd && dir != "/" && !directories.count(dir)) return Answer::failure(doserr::kPathNotFound);
    if (directories.count(full_name)) return Answer::failure(doserr::kAccessDenied);
    auto it = files.find(full_name);
    if (it != files.end() && it->second.read_only) return Answer::failure(doserr::kAccessDenied);
    // Makes the entry or empties the one that is there; the refusals above must come first, or a
    // failed create would lose the old bytes.
    files[full_name].data.clear();
    int h = next_handle_++;
    handles[h] = Handle{full_name, Access::write_only, 0};
    return Answer::success(static_cast<uint32_t>(h));
}

Answer SimFiles::read(int handle, uint8_t* buffer, uint16_t count) {
    auto h = handles.find(handle);
    // An unknown handle goes to the script with an empty name, so only a fault without a name can
    // match it.
    std::string name = h == handles.end() ? std::string() : h->second.name;
    if (auto a = scripted(Call::read, name)) return *a;
    if (h == handles.end()) return Answer::failure(doserr::kInvalidHandle);
    if (h->second.access != Access::read_only) return Answer::failure(doserr::kAccessDenied);
    auto& data = files[name].data;
    std::size_t n = 0;
    // With 10 bytes, position 8 and count 4, n is 2. At the end n stays 0, and the answer is a
    // success with 0 bytes.
    if (h->second.position < data.size()) n = std::min<std::size_t>(count, data.size() - h->second.position);
    std::copy_n(data.begin() + static_cast<std::ptrdiff_t>(h->second.position), n, buffer);
    h->second.position += n;
    return Answer::success(static_cast<uint32_t>(n));
}

Answer SimFiles::write(int handle, const uint8_t* buffer, uint16_t count) {
    // Handles 1 and 4 return before the script: their writes are not counted and no fault reaches
    // them.
    if (handle == 1) {
        standard_output.insert(standard_output.end(), buffer, buffer + count);
        return Answer::success(count);
    }
    if (handle == 4) {
        if (!printer_attached) return Answer::crit(criterr::kNotReady, true);
        printer.insert(printer.end(), buffer, buffer + count);
        return Answer::success(count);
    }
    auto h = handles.find(handle);
    std::string name = h == handles.end() ? std::string() : h->second.name;
    uint16_t shortened = count;
    // A DOS write of no bytes sets the file's length, so it has its own count and faults, apart
    // from ordinary writes.
    if (auto a = scripted(count == 0 ? Call::truncate : Call::write, name, &shortened)) return *a;
    if (h == handles.end()) return Answer::failure(doserr::kInvalidHandle);
    if (h->second.access != Access::write_only) return Answer::failure(doserr::kAccessDenied);
    auto& data = files[name].data;
    std::size_t& pos = h->second.position;
    if (count == 0) {
        // Cuts the file at the position, or fills it with zero bytes up to there.
        data.resize(pos);
        return Answer::success(0);
    }
    // A scripted 30 for a count of 100 stores 30 bytes and answers 30; a scripted count above the
    // request must not read past the buffer.
    uint16_t n = std::min(shortened, count);
    // Grows only: 3 bytes at position 4 leave a size of 10 alone, 5 bytes at position 8 make it
    // 13.
    if (data.size() < pos + n) data.resize(pos + n);
    std::copy_n(buffer, n, data.begin() + static_cast<std::ptrdiff_t>(pos));
    pos += n;
    return Answer::success(n);
}

Answer SimFiles::seek_end(int handle) {
    auto h = handles.find(handle);
    std::string name = h == handles.end() ? std::string() : h->second.name;
    if (auto a = scripted(Call::seek_end, name)) return *a;
    if (h == handles.end()) return Answer::failure(doserr::kInvalidHandle);
    // The next write through this handle appends.
    h->second.position = files[name].data.size();
    return Answer::success(static_cast<uint32_t>(h->second.position));
}

Answer SimFiles::close(int handle) {
    auto h = handles.find(handle);
    std::string name = h == handles.end() ? std::string() : h->second.name;
    if (auto a = scripted(Call::close, name)) {
        // DOS frees the handle even when it reports the failure.
        if (h != handles.end()) handles.erase(h);
        return *a;
    }
    if (h == handles.end()) return Answer::failure(doserr::kInvalidHandle);
    handles.erase(h);
    return Answer::success();
}

Answer SimFiles::remove(const std::string& given_name) {
    const std::string full_name = resolved(given_name);
    if (auto a = scripted(Call::remove, full_name)) return *a;
    if (directories.count(full_name)) return Answer::failure(doserr::kAccessDenied);
    auto it = files.find(full_name);
    if (it == files.end()) return missing(full_name);
    if (it->second.read_only) return Answer::failure(doserr::kAccessDenied);
    // Open handles stay in the map; a later read or write through one makes an empty entry under
    // the name again.
    files.erase(it);
    return Answer::success();
}

Answer SimFiles::lock_directory() {
    if (auto a = scripted(Call::lock, cwd)) return *a;
    if (directory_taken_elsewhere) {
        // The answer says only access denied; the sharing violation behind it is left in
        // last_extended_error.
        last_extended_error = doserr::kSharingViolation;
        return Answer::failure(doserr::kAccessDenied);
    }
    directory_locked = true;
    return Answer::success();
}

}  // namespace host::sim
