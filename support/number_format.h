// The console number format: how the console writes a single-precision number.
#pragma once

#include <string>

namespace support {

// The console number format of a single-precision value: a blank or a minus
// sign, then at most 7 significant digits in fixed or exponent notation
// (without the blank that the console's write appends).
std::string format_number(float value);

}  // namespace support
