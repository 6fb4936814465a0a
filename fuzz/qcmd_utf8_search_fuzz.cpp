// find /I under code page 65001 over any bytes: a line is selected exactly
// when the text occurs in it as a run of whole characters, compared by their
// case folding, with every invalid byte a character of its own that equals
// only itself. The reference decodes both into such characters here, from
// the UTF-8 rules, and compares them naively; so the fast folded form (the
// marked invalid bytes, lengths that change, lines found again by counting
// line feeds) is held against the plain meaning.
//
// Input: byte 0 the text's length (modulo the bytes left), then the text,
// then the file; each of its LF-ended lines is one case.
#include "qcmd/io/output.h"
#include "qcmd/search/case_fold.h"
#include "qcmd/search/line_search.h"
#include "report.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

namespace {

// A character: a folded code point, or -1 - byte for a byte that is no part
// of valid UTF-8.
std::vector<long> characters(std::string_view text) {
    std::vector<long> result;
    std::size_t i = 0;
    while (i < text.size()) {
        auto c = static_cast<unsigned char>(text[i]);
        std::size_t length = c < 0x80 ? 1 : c >= 0xC2 && c <= 0xDF ? 2 : c >= 0xE0 && c <= 0xEF ? 3
            : c >= 0xF0 && c <= 0xF4 ? 4 : 0;
        char32_t code = length == 1 ? c : length == 2 ? (c & 0x1F) : length == 3 ? (c & 0x0F) : (c & 0x07);
        bool valid = length > 0 && i + length <= text.size();
        for (std::size_t k = 1; valid && k < length; ++k) {
            auto b = static_cast<unsigned char>(text[i + k]);
            valid = (b & 0xC0) == 0x80;
            code = (code << 6) | (b & 0x3F);
        }
        // No overlong forms, no surrogates, nothing beyond U+10FFFF.
        if (valid && length > 1) {
            char32_t least = length == 2 ? 0x80 : length == 3 ? 0x800 : 0x10000;
            valid = code >= least && !(code >= 0xD800 && code <= 0xDFFF) && code <= 0x10FFFF;
        }
        if (!valid) {
            result.push_back(-1 - static_cast<long>(c));
            ++i;
            continue;
        }
        result.push_back(static_cast<long>(qcmd::fold_code_point(code)));
        i += length;
    }
    return result;
}

bool holds(std::vector<long> const& line, std::vector<long> const& text) {
    if (text.size() > line.size()) return false;
    for (std::size_t at = 0; at + text.size() <= line.size(); ++at) {
        bool same = true;
        for (std::size_t k = 0; same && k < text.size(); ++k) same = line[at + k] == text[k];
        if (same) return true;
    }
    return false;
}

int memory_file(std::string_view bytes) {
    int fd = ::memfd_create("qcmd_utf8_search_fuzz", 0);
    if (fd < 0) std::abort();
    std::size_t done = 0;
    while (done < bytes.size()) {
        auto n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0) std::abort();
        done += static_cast<std::size_t>(n);
    }
    ::lseek(fd, 0, SEEK_SET);
    return fd;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    if (input.empty()) return 0;
    std::size_t text_size = static_cast<unsigned char>(input[0]) % input.size();
    auto text = input.substr(1, text_size);
    auto file = input.substr(1 + text_size);
    if (text.find('\n') != std::string_view::npos || text.find('\r') != std::string_view::npos) return 0;

    std::uint64_t expected = 0;
    auto folded_text = characters(text);
    std::size_t begin = 0;
    while (begin < file.size()) {
        auto end = file.find('\n', begin);
        if (end == std::string_view::npos) end = file.size();
        auto line = file.substr(begin, end - begin);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (holds(characters(line), folded_text)) ++expected;
        begin = end + 1;
    }

    int in = memory_file(file);
    int out = memory_file({});
    static qcmd::SearchBuffers buffers; // kept from case to case, as a batch keeps them
    std::uint64_t selected;
    {
        qcmd::Output output(out);
        qcmd::LineSearch search(text, { .ignore_case = true, .count_only = true, .code_page = 65001 }, buffers);
        selected = search.run(in, output).selected;
    }
    ::close(in);
    ::close(out);
    fuzz::check(selected == expected, "find /I under 65001 selects the lines that hold the text", input);
    return 0;
}
