#include "number_scan.h"

#include <climits>

#include "number_prefix.h"

namespace zelk {
namespace {

// The whole of `text` as one number in `base`: nothing may follow the digits.
scanned_number read_whole(std::string_view text, int base)
{
    const number_prefix number = read_number_prefix(text, base);
    if (!number.has_digits || number.end != text.size())
        return {number_status::malformed};
    if (number.value() > INT_MAX)
        return {number_status::too_large};
    if (number.value() < INT_MIN)
        return {number_status::too_small};
    return {number_status::accepted, static_cast<int>(number.value())};
}

}  // namespace

scanned_number scan_number(std::string_view text)
{
    const scanned_number decimal = read_whole(text, 10);
    if (decimal.status != number_status::malformed)
        return decimal;
    // Hexadecimal: the 0 must be the very first character, then any run of x.
    if (text.size() < 2 || text[0] != '0' || (text[1] != 'x' && text[1] != 'X'))
        return {number_status::malformed};
    std::size_t at = 1;
    while (at < text.size() && (text[at] == 'x' || text[at] == 'X'))
        ++at;
    return read_whole(text.substr(at), 16);
}

}  // namespace zelk
