// The part of a number's grammar that the command line, the settings file and
// the options dialog share: leading white space, one optional sign, digits.
// Each caller adds its own rule for what may follow the digits and for
// numbers beyond the int range.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace zelk {

// Magnitudes are counted up to one past that of INT_MIN and no further, so a
// long row of digits stays out of range instead of wrapping into a small number.
inline constexpr std::int64_t magnitude_cap = (std::int64_t{1} << 31) + 1;

struct number_prefix {
    bool negative = false;
    std::int64_t magnitude = 0;  // at most magnitude_cap
    bool has_digits = false;
    std::size_t end = 0;         // the index just after the last digit read

    std::int64_t value() const { return negative ? -magnitude : magnitude; }
};

// Reads from the start of `text` the white space the C library skips, one
// optional sign and the digits of `base` (10 or 16). Base 16 reads as the C
// library's hexadecimal conversion does: a further 0x may stand after the sign.
number_prefix read_number_prefix(std::string_view text, int base);

}  // namespace zelk
