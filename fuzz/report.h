// What a fuzz target says when a check breaks: the check and the input in
// hex, then an abort, which libFuzzer takes as a finding.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace fuzz {

inline void check(bool ok, const char* what, std::string_view input) {
    if (ok) return;
    std::fprintf(stderr, "broken: %s\ninput (%zu bytes): ", what, input.size());
    for (unsigned char c : input) std::fprintf(stderr, "%02x", c);
    std::fprintf(stderr, "\n");
    std::abort();
}

}  // namespace fuzz
