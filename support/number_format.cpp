// The console number format of a single-precision value.
#include "support/number_format.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace support {

// Builds the text from a sign, a string of decimal digits and a decimal exponent p. The digits
// come from snprintf, are cut to seven with rounding by hand, and lose their trailing zeros. Their
// count and p then choose between fixed and exponent notation.
std::string format_number(float value) {
    // Negative zero gets the blank, not the minus.
    std::string out(std::signbit(value) && value != 0.0f ? "-" : " ");
    if (std::isnan(value)) return out + "NAN";
    if (std::isinf(value)) return out + "INF";

    // Significant digits d1..dn and p such that |value| = 0.d1..dn * 10^p.
    std::string digits;
    // Zero keeps p = 1 with one digit, which the fixed branch writes as "0".
    int p = 1;
    if (value == 0.0f) {
        digits = "0";
    } else {
        // Every float is exact as a double; "%.15e" rounds it to nearest at
        // 16 significant digits.
        char buffer[40];
        std::snprintf(buffer, sizeof buffer, "%.15e", std::fabs(static_cast<double>(value)));
        digits.push_back(buffer[0]);
        digits.append(buffer + 2, 15);
        // In "1.500000000000000e+00" the exponent's sign stands at index 18; adding one fits the
        // 0.d1..dn form.
        p = std::atoi(buffer + 18) + 1;

        auto drop_trailing_zeros = [&digits] {
            while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
        };
        drop_trailing_zeros();
        if (digits.size() > 7) {
            // Half rounds up: 16777216 has 6 as its eighth digit, so 1677721 becomes 1677722.
            bool up = digits[7] >= '5';
            digits.resize(7);
            for (int i = 6; up && i >= 0; --i) {
                if (digits[static_cast<std::size_t>(i)] == '9') {
                    digits[static_cast<std::size_t>(i)] = '0';
                } else {
                    ++digits[static_cast<std::size_t>(i)];
                    up = false;
                }
            }
            // The digits are all zeros now: 99999996 becomes 1 with p one higher.
            if (up) {  // seven nines carried out
                digits = "1";
                ++p;
            }
            drop_trailing_zeros();
        }
    }

    const int n = static_cast<int>(digits.size());
    // Fixed notation needs at most seven digits before the point and seven behind it: digits 1
    // with p = -6 give ".0000001", but 1234567 with p = -1 gives "1.234567E-02".
    if (p <= 7 && p - n >= -7) {
        if (p >= n) {
            out += digits;
            // 1500 has digits 15 and p = 4, so two zeros are put back.
            out.append(static_cast<std::size_t>(p - n), '0');
        } else if (p > 0) {
            out.append(digits, 0, static_cast<std::size_t>(p));
            out.push_back('.');
            out.append(digits, static_cast<std::size_t>(p));
        } else {
            out.push_back('.');
            out.append(static_cast<std::size_t>(-p), '0');
            out += digits;
        }
        return out;
    }

    out.push_back(digits[0]);
    if (n > 1) {
        out.push_back('.');
        out.append(digits, 1);
    }
    int exponent = p - 1;
    out.push_back('E');
    out.push_back(exponent >= 0 ? '+' : '-');
    std::string magnitude = std::to_string(std::abs(exponent));
    // The exponent has at least two digits, as in E+07.
    if (magnitude.size() < 2) out.push_back('0');
    out += magnitude;
    return out;
}

}  // namespace support
