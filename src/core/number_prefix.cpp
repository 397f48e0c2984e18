#include "number_prefix.h"

namespace zelk {
namespace {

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

}  // namespace

number_prefix read_number_prefix(std::string_view text, int base)
{
    number_prefix number;
    std::size_t at = 0;
    while (at < text.size() && is_c_space(text[at]))
        ++at;
    if (at < text.size() && (text[at] == '+' || text[at] == '-'))
        number.negative = text[at++] == '-';
    if (base == 16 && starts_hex_prefix(text, at))
        at += 2;
    for (; at < text.size() && digit_value(text[at], base) >= 0; ++at) {
        number.has_digits = true;
        number.magnitude = number.magnitude * base + digit_value(text[at], base);
        if (number.magnitude > magnitude_cap)
            number.magnitude = magnitude_cap;
    }
    number.end = at;
    return number;
}

}  // namespace zelk
