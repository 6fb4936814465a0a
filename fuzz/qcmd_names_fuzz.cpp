// qcmd's name matching and listing order over any names and patterns. The
// matcher is held against a plain recursive reading of the rules ('*' any run,
// '?' one byte, ASCII letters without regard to case, and a pattern that ends
// in ".*" also matching the name without that dot); the order must be a
// strict total order that sorts names without regard to ASCII case.
//
// Input: byte 0 the pattern's length, byte 1 the name's length, then the
// pattern, the name, and a third name (the rest) for the order.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "qcmd/names/names.h"
#include "qcmd/names/wildcard.h"

namespace {

[[noreturn]] void fail(const char* what, std::string_view a, std::string_view b) {
    std::fprintf(stderr, "broken: %s\n  a: ", what);
    for (unsigned char c : a) std::fprintf(stderr, "%02x", c);
    std::fprintf(stderr, "\n  b: ");
    for (unsigned char c : b) std::fprintf(stderr, "%02x", c);
    std::fprintf(stderr, "\n");
    std::abort();
}

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

// What may stand of the pattern once the name is used up: stars only, or
// stars, one dot and at least one star.
bool rest_matches_nothing(std::string_view rest) {
    std::size_t i = 0;
    while (i < rest.size() && rest[i] == '*') ++i;
    if (i == rest.size()) return true;
    if (rest[i++] != '.') return false;
    std::size_t stars = 0;
    for (; i < rest.size(); ++i, ++stars)
        if (rest[i] != '*') return false;
    return stars > 0;
}

class Matcher {
public:
    Matcher(std::string_view pattern, std::string_view name)
        : p_(pattern), n_(name), memo_((pattern.size() + 1) * (name.size() + 1), -1) {}
    bool match(std::size_t i = 0, std::size_t j = 0) {
        signed char& m = memo_[i * (n_.size() + 1) + j];
        if (m < 0) m = compute(i, j);
        return m;
    }

private:
    signed char compute(std::size_t i, std::size_t j) {
        if (j == n_.size()) return rest_matches_nothing(p_.substr(i));
        if (i == p_.size()) return false;
        if (p_[i] == '*') return match(i + 1, j) || match(i, j + 1);
        if (p_[i] == '?' || lower(p_[i]) == lower(n_[j])) return match(i + 1, j + 1);
        return false;
    }
    std::string_view p_, n_;
    std::vector<signed char> memo_;
};

std::string lowered(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = lower(c);
    return out;
}

std::string swapped_case(std::string_view s) {
    std::string out(s);
    for (char& c : out) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
        else if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    std::string_view rest(reinterpret_cast<const char*>(data + 2), size - 2);
    auto take = [&rest](std::size_t n) {
        std::string_view part = rest.substr(0, std::min(n, rest.size()));
        rest.remove_prefix(part.size());
        return part;
    };
    const std::string_view pattern = take(data[0] % 96), name = take(data[1] % 96), third = take(96);

    if (qcmd::wildcard_match(pattern, name) != Matcher(pattern, name).match())
        fail(qcmd::wildcard_match(pattern, name) ? "matched, should not" : "not matched, should", pattern, name);
    if (qcmd::has_wildcards(pattern) != (pattern.find_first_of("*?") != std::string_view::npos))
        fail("wildcards", pattern, "");

    if (qcmd::equals_ignoring_case(pattern, name) != (lowered(pattern) == lowered(name)))
        fail("equal without regard to case", pattern, name);

    // A strict total order, with names that differ in case kept apart.
    const std::string_view names[] = {pattern, name, third};
    for (auto a : names) {
        if (qcmd::name_less(a, a)) fail("name before itself", a, a);
        for (auto b : names) {
            bool ab = qcmd::name_less(a, b), ba = qcmd::name_less(b, a);
            if (ab && ba) fail("names before each other", a, b);
            if (a != b && !ab && !ba) fail("different names in no order", a, b);
            // Changing the case of a name's letters moves it past no name
            // that differs from it in more than case.
            if (lowered(a) != lowered(b) && qcmd::name_less(swapped_case(a), b) != ab)
                fail("order not without regard to case", a, b);
            for (auto c : names)
                if (ab && qcmd::name_less(b, c) && !qcmd::name_less(a, c)) fail("order not transitive", a, c);
        }
    }

    std::string shown = qcmd::printable_name(third);
    if (shown.size() != third.size() ||
        std::any_of(shown.begin(), shown.end(), [](char c) { return static_cast<unsigned char>(c) < 32; }))
        fail("printable name", third, shown);
    return 0;
}
