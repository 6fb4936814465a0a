// The console number format against a rendering built separately from the
// rules: the float's exact decimal expansion (every float has a finite one),
// rounded to 16 significant digits, then to 7 at the eighth, in fixed or
// exponent notation. The console's own code rounds through printf; this one
// counts decimal digits by hand, so the two share nothing but the rules.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "support/number_format.h"

namespace {

// Decimal digits, most significant first, of m * 2^e exactly: the integer
// digits of m * 2^e for e >= 0, or of m * 5^-e with the point -e digits from
// the right for e < 0. Returns the digits and the power p with
// value = 0.digits * 10^p.
std::string exact_digits(uint32_t mantissa, int exponent, int& p) {
    std::string digits = std::to_string(mantissa);
    int factor = exponent >= 0 ? 2 : 5;
    for (int i = 0; i < std::abs(exponent); ++i) {
        int carry = 0;
        for (std::size_t k = digits.size(); k-- > 0;) {
            int d = (digits[k] - '0') * factor + carry;
            digits[k] = static_cast<char>('0' + d % 10);
            carry = d / 10;
        }
        while (carry) {
            digits.insert(digits.begin(), static_cast<char>('0' + carry % 10));
            carry /= 10;
        }
    }
    int point = exponent >= 0 ? 0 : -exponent;  // digits behind the point
    p = static_cast<int>(digits.size()) - point;
    return digits;
}

void drop_trailing_zeros(std::string& digits) {
    while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
}

// Keeps `keep` digits, rounding at the next one; a carry out of the first
// digit raises p. half_up decides an exact tie (nothing but zeros behind a 5).
void round_to(std::string& digits, std::size_t keep, int& p, bool half_up) {
    if (digits.size() <= keep) return;
    char next = digits[keep];
    bool rest_zero = digits.find_first_not_of('0', keep + 1) == std::string::npos;
    bool up = next > '5' || (next == '5' && (!rest_zero || half_up || (digits[keep - 1] - '0') % 2 == 1));
    digits.resize(keep);
    for (std::size_t k = keep; up && k-- > 0;) {
        if (digits[k] == '9') {
            digits[k] = '0';
        } else {
            ++digits[k];
            up = false;
        }
    }
    if (up) {
        digits.insert(digits.begin(), '1');
        digits.pop_back();
        ++p;
    }
}

std::string two_digit_exponent(int e) {
    char buffer[8];
    std::snprintf(buffer, sizeof buffer, "%c%02d", e < 0 ? '-' : '+', std::abs(e));
    return buffer;
}

// half_up: how a tie at the sixteenth digit goes; the rules say only "to
// nearest", so both answers are accepted.
std::string expected(float value, bool half_up) {
    std::string out = std::signbit(value) && value != 0.0f ? "-" : " ";
    std::string digits = "0";
    int p = 1;
    if (value != 0.0f) {
        uint32_t bits;
        std::memcpy(&bits, &value, sizeof bits);
        uint32_t biased = (bits >> 23) & 0xFF;
        uint32_t mantissa = bits & 0x7FFFFF;
        int exponent;
        if (biased == 0) {
            exponent = -149;  // subnormal
        } else {
            mantissa |= 0x800000;
            exponent = static_cast<int>(biased) - 150;
        }
        digits = exact_digits(mantissa, exponent, p);
        round_to(digits, 16, p, half_up);
        drop_trailing_zeros(digits);
        if (digits.size() > 7) {
            round_to(digits, 7, p, /*half_up=*/true);  // "5 or more" rounds up
            drop_trailing_zeros(digits);
        }
    }
    const int n = static_cast<int>(digits.size());
    if (p <= 7 && p - n >= -7) {
        if (p >= n) return out + digits + std::string(static_cast<std::size_t>(p - n), '0');
        if (p > 0) return out + digits.substr(0, static_cast<std::size_t>(p)) + "." + digits.substr(static_cast<std::size_t>(p));
        return out + "." + std::string(static_cast<std::size_t>(-p), '0') + digits;
    }
    out += digits.substr(0, 1);
    if (n > 1) out += "." + digits.substr(1);
    return out + "E" + two_digit_exponent(p - 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4) return 0;
    float value;
    std::memcpy(&value, data, sizeof value);
    std::string got = support::format_number(value);
    // The counter is never infinite or NaN; those only must not crash.
    if (!std::isfinite(value)) return 0;
    if (got != expected(value, true) && got != expected(value, false)) {
        std::fprintf(stderr, "value %.9g (bits %02x%02x%02x%02x): got \"%s\", expected \"%s\"\n",
                     static_cast<double>(value), data[3], data[2], data[1], data[0], got.c_str(),
                     expected(value, true).c_str());
        std::abort();
    }
    return 0;
}
