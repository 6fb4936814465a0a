// The line reader over any file bytes, with the host's reads cut short at any
// boundaries, against a byte-at-a-time model of the reading rules: CR or CR LF
// ends a line, LF is kept (and so is a CR right behind LF bytes), NUL is
// dropped, Ctrl-Z ends the file, a line of 32767 bytes is error 5, a line the
// free text memory cannot hold is error 14, reading at the end is error 62.
//
// Input: byte 0 the number of read sizes (low four bits) and the order of
// calls (upper bits), byte 1 the text memory already held (in 256-byte
// units), byte 2 how often the content repeats, then the read sizes (0 for a
// full block), then the content.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "host/sim/sim.h"
#include "support/runtime.h"

namespace {

[[noreturn]] void fail(const char* what, std::size_t line, const std::string& got, const std::string& want) {
    std::fprintf(stderr, "broken: %s at line %zu (got %zu bytes, expected %zu)\n", what, line, got.size(),
                 want.size());
    std::abort();
}

// One file whose reads deliver at most the next of the scripted sizes.
class SplitFiles final : public host::Files {
public:
    SplitFiles(std::string content, std::vector<uint16_t> sizes)
        : content_(std::move(content)), sizes_(std::move(sizes)) {}
    int open_handles = 0;

    host::Answer current_directory(std::string& out) override {
        out = "/f";
        return host::Answer::success();
    }
    host::Answer open(const std::string& name, host::Access access) override {
        if (name != "/f/list" || access != host::Access::read_only)
            return host::Answer::failure(host::doserr::kAccessDenied);
        ++open_handles;
        return host::Answer::success(7);
    }
    host::Answer create(const std::string&) override { return host::Answer::failure(host::doserr::kAccessDenied); }
    host::Answer read(int handle, uint8_t* buffer, uint16_t count) override {
        if (handle != 7) return host::Answer::failure(host::doserr::kInvalidHandle);
        std::size_t n = std::min<std::size_t>(count, content_.size() - position_);
        if (!sizes_.empty()) {
            uint16_t cut = sizes_[reads_++ % sizes_.size()];
            if (cut != 0) n = std::min<std::size_t>(n, cut);
        }
        std::memcpy(buffer, content_.data() + position_, n);
        position_ += n;
        return host::Answer::success(static_cast<uint32_t>(n));
    }
    host::Answer write(int, const uint8_t*, uint16_t) override {
        return host::Answer::failure(host::doserr::kAccessDenied);
    }
    host::Answer seek_end(int) override { return host::Answer::success(); }
    host::Answer close(int handle) override {
        if (handle == 7) --open_handles;
        return host::Answer::success();
    }
    host::Answer remove(const std::string&) override { return host::Answer::failure(host::doserr::kAccessDenied); }
    host::Answer lock_directory() override { return host::Answer::success(); }
    void unlock_directory() override {}

private:
    std::string content_;
    std::vector<uint16_t> sizes_;
    std::size_t position_ = 0;
    std::size_t reads_ = 0;
};

// The reading rules, one byte at a time.
class Model {
public:
    explicit Model(const std::string& bytes, std::size_t free) : bytes_(bytes), free_(free) {}
    static constexpr int kEnd = -1;

    bool end_test() {
        int b = next();
        if (b == kEnd) return true;
        --position_;
        return false;
    }
    // The line, or the error it raises.
    uint16_t read_line(std::string& line) {
        line.clear();
        int b = next();
        if (b == kEnd) return 62;
        bool after_lf = false;
        for (; b != kEnd; b = next()) {
            if (b == 13 && !after_lf) {
                int c = next();
                if (c != kEnd && c != 10) --position_;
                break;
            }
            after_lf = b == 10;
            if (b == 0) continue;
            line.push_back(static_cast<char>(b));
            if (line.size() >= 32767) return 5;
        }
        if (line.size() > free_) return 14;
        return 0;
    }

private:
    int next() {
        if (end_ || position_ == bytes_.size()) {
            end_ = true;
            return kEnd;
        }
        uint8_t b = static_cast<uint8_t>(bytes_[position_++]);
        if (b == 26) {
            --position_;
            end_ = true;
            return kEnd;
        }
        return b;
    }
    const std::string& bytes_;
    std::size_t free_;
    std::size_t position_ = 0;
    bool end_ = false;
};

template <class F>
uint16_t raised_by(F&& action) {
    try {
        action();
    } catch (const support::Raised& raised) {
        return raised.code;
    }
    return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3) return 0;
    const std::size_t size_count = data[0] & 0x0F;
    const int order = (data[0] >> 4) % 3;  // end tests before each read: 1, 2, or none
    const std::size_t held = static_cast<std::size_t>(data[1]) * 256;
    const int repeats = 1 + data[2] % 16;
    data += 3;
    size -= 3;
    std::vector<uint16_t> sizes;
    for (std::size_t i = 0; i < size_count && size > 0; ++i, ++data, --size) sizes.push_back(*data);
    std::string content;
    for (int i = 0; i < repeats; ++i) content.append(reinterpret_cast<const char*>(data), size);

    host::sim::SimHost sim;
    SplitFiles files(content, sizes);
    host::Dos dos{sim.system, files, sim.display, sim.keyboard};
    support::Services services(dos);
    services.runtime.dos_version = {5, 0};
    services.text_memory.replace(0, held);
    Model model(content, services.text_memory.free());

    if (uint16_t e = raised_by([&] { services.files.open("I", 1, "list"); }))
        fail("open", e, "", "");
    std::string got, want;
    for (std::size_t line = 1;; ++line) {
        if (order != 2) {
            for (int i = 0; i <= order; ++i) {
                bool at_end = services.files.end_test(1) == support::kTrue;
                if (at_end != model.end_test()) fail("end test", line, got, want);
            }
        }
        uint16_t expected = model.read_line(want);
        uint16_t error = raised_by([&] { got = services.files.read_line(1); });
        if (error != expected) {
            std::fprintf(stderr, "error %u, expected %u\n", error, expected);
            fail("read line error", line, got, want);
        }
        if (error == 62) {
            if (services.files.end_test(1) != support::kTrue) fail("end test after the end", line, got, want);
            break;
        }
        if (error != 0) break;
        if (got != want) fail("line bytes", line, got, want);
    }
    services.files.close_all();
    if (files.open_handles != 0) fail("handle left open", 0, "", "");
    return 0;
}
