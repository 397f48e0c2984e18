#include "number_scan.h"

#include <cstddef>
#include <cstdint>

namespace zelk {
namespace {

// The white space that the C library's number conversions skip.
bool is_c_space(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

int digit_value(char c, int base)
{
    int value = -1;
    if (c >= '0' && c <= '9')
        value = c - '0';
    else if (c >= 'a' && c <= 'f')
        value = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F')
        value = c - 'A' + 10;
    return value < base ? value : -1;
}

bool starts_hex_prefix(std::string_view text, std::size_t at)
{
    return at + 2 < text.size() && text[at] == '0' && (text[at + 1] == 'x' || text[at + 1] == 'X')
        && digit_value(text[at + 2], 16) >= 0;
}

// Optional white space, optional sign, digits in `base` (for base 16 an
// optional further 0x), and nothing after them. The magnitude saturates just
// above the int range, so a long row of digits is reported as out of range
// instead of wrapping into a small number.
scanned_number read_integer(std::string_view text, int base)
{
    constexpr std::int64_t limit = std::int64_t{1} << 31;  // magnitude of INT_MIN
    std::size_t at = 0;
    while (at < text.size() && is_c_space(text[at]))
        ++at;
    bool negative = false;
    if (at < text.size() && (text[at] == '+' || text[at] == '-'))
        negative = text[at++] == '-';
    if (base == 16 && starts_hex_prefix(text, at))
        at += 2;

    const std::size_t first_digit = at;
    std::int64_t magnitude = 0;
    for (; at < text.size() && digit_value(text[at], base) >= 0; ++at) {
        magnitude = magnitude * base + digit_value(text[at], base);
        if (magnitude > limit)
            magnitude = limit + 1;
    }
    if (at == first_digit || at != text.size())
        return {number_status::malformed};
    if (negative)
        return magnitude > limit ? scanned_number{number_status::too_small}
                                 : scanned_number{number_status::accepted, static_cast<int>(-magnitude)};
    return magnitude >= limit ? scanned_number{number_status::too_large}
                              : scanned_number{number_status::accepted, static_cast<int>(magnitude)};
}

}  // namespace

scanned_number scan_number(std::string_view text)
{
    const scanned_number decimal = read_integer(text, 10);
    if (decimal.status != number_status::malformed)
        return decimal;
    // Hexadecimal: the 0 must be the very first character, then any run of x.
    if (text.size() < 2 || text[0] != '0' || (text[1] != 'x' && text[1] != 'X'))
        return {number_status::malformed};
    std::size_t at = 1;
    while (at < text.size() && (text[at] == 'x' || text[at] == 'X'))
        ++at;
    return read_integer(text.substr(at), 16);
}

}  // namespace zelk
