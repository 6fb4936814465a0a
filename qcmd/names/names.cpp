// Names as DOS users see them: case-blind comparison, listing order, printable form.
#include "qcmd/names/names.h"

#include <algorithm>

namespace qcmd {

bool equals_ignoring_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (to_lower_ascii(a[i]) != to_lower_ascii(b[i])) return false;
    }
    return true;
}

bool name_less(std::string_view a, std::string_view b) {
    auto n = std::min(a.size(), b.size());
    for (std::size_t i = 0;; ++i) {
        // Bytes that are the same are the same in capitals: skipped at once.
        i = static_cast<std::size_t>(std::mismatch(a.begin() + i, a.begin() + n, b.begin() + i).first - a.begin());
        if (i == n) break;
        auto ca = static_cast<unsigned char>(to_upper_ascii(a[i]));
        auto cb = static_cast<unsigned char>(to_upper_ascii(b[i]));
        if (ca != cb) return ca < cb;
    }
    if (a.size() != b.size()) return a.size() < b.size();
    return a < b;
}

std::string printable_name(std::string_view name) {
    std::string shown(name);
    for (auto& c : shown) {
        if (static_cast<unsigned char>(c) < 32) c = '?';
    }
    return shown;
}

}  // namespace qcmd
