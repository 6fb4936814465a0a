// Text strings: joining, searching, case and blanks, and the text memory.
#include "support/text.h"

#include "support/errors.h"

namespace support {

// Builds new strings from views and leaves the input as it was. The joining adds up the lengths
// first, so an overlong result raises before anything is allocated. The trims cut blanks only, not
// tabs.
Text join(std::initializer_list<std::string_view> pieces) {
    std::size_t total = 0;
    for (auto p : pieces) total += p.size();
    if (total > kTextMax) raise(errcode::kIllegalFunctionCall);
    Text out;
    out.reserve(total);
    for (auto p : pieces) out.append(p);
    return out;
}

std::size_t position_of(std::string_view text, std::string_view needle) {
    auto at = text.find(needle);
    // The shift by one keeps 0 free for "absent"; an empty needle gives 1.
    return at == std::string_view::npos ? 0 : at + 1;
}

Text lower_ascii(std::string_view text) {
    Text out(text);
    // Bytes outside A to Z, umlauts included, stay unchanged.
    for (auto& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

Text trim_blanks_left(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && text[i] == ' ') ++i;
    return Text(text.substr(i));
}

Text trim_blanks_right(std::string_view text) {
    std::size_t n = text.size();
    while (n > 0 && text[n - 1] == ' ') --n;
    return Text(text.substr(0, n));
}

}  // namespace support
