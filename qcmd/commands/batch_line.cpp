// A batch line's replacements: its parameters and variables, and the lookup of a variable.
#include "qcmd/commands/batch_line.h"

#include "qcmd/names/names.h"

namespace qcmd {

// Replaces the % sequences of a batch line in one pass from left to right, asking lookup_variable
// for each %NAME%. Replacements are appended and not scanned again, so a % inside a value stays as
// it is. The lookup returns an exact name at once but only remembers the first match in another
// case, so an exact name further on still wins.
std::optional<std::string> lookup_variable(EnvironmentBlock environment, std::string_view name) {
    if (!environment || name.empty()) return std::nullopt;
    std::optional<std::string> folded_match;
    for (auto entry = environment; *entry; ++entry) {
        std::string_view variable(*entry);
        auto equals = variable.find('=');
        if (equals == std::string_view::npos) continue;
        auto variable_name = variable.substr(0, equals);
        if (variable_name == name) return std::string(variable.substr(equals + 1));
        if (!folded_match && equals_ignoring_case(variable_name, name))
            folded_match = std::string(variable.substr(equals + 1));
    }
    return folded_match;
}

std::string expand_batch_line(std::string_view line, const std::vector<std::string>& parameters,
                              EnvironmentBlock environment) {
    std::string expanded;
    expand_batch_line(line, parameters, environment, expanded);
    return expanded;
}

void expand_batch_line(std::string_view line, const std::vector<std::string>& parameters,
                       EnvironmentBlock environment, std::string& expanded) {
    // Clearing comes before reading, so neither the line nor the parameters may lie in this
    // string's storage.
    expanded.clear();
    expanded.reserve(line.size());
    std::size_t i = 0;
    while (i < line.size()) {
        char c = line[i];
        if (c != '%') {
            // The text up to the next '%' in one piece.
            auto percent = line.find('%', i);
            auto end = percent == std::string_view::npos ? line.size() : percent;
            expanded.append(line.data() + i, end - i);
            i = end;
            continue;
        }
        // This test must come before the next character is read; a '%' that ends the line is kept.
        if (i + 1 == line.size()) {
            expanded.push_back(c);
            ++i;
            continue;
        }
        char next = line[i + 1];
        if (next == '%') {
            expanded.push_back('%');
            i += 2;
            continue;
        }
        // Digits are tried before names, so "%1%" with parameter 1 set to "a" gives "a%". A
        // parameter that was not given leaves nothing behind.
        if (next >= '0' && next <= '9') {
            auto index = static_cast<std::size_t>(next - '0');
            if (index < parameters.size()) expanded += parameters[index];
            i += 2;
            continue;
        }
        auto closing = line.find('%', i + 1);
        if (closing == std::string_view::npos) {
            // Only the '%' is consumed here; the next round copies the rest as plain text.
            expanded.push_back(c);
            ++i;
            continue;
        }
        // The name is never empty here, since "%%" was dealt with above.
        if (auto value = lookup_variable(environment, line.substr(i + 1, closing - i - 1)))
            expanded += *value;
        i = closing + 1;
    }
}

}  // namespace qcmd
