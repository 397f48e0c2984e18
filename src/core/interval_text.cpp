#include "interval_text.h"

#include <climits>
#include <cstdint>

namespace zelk {

namespace {

struct converted {
    std::int64_t value = 0;  // capped just beyond the int range
    bool has_digits = false;
};

bool is_blank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

converted convert(std::string_view text)
{
    size_t i = 0;
    while (i < text.size() && is_blank(text[i]))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    converted result;
    constexpr std::int64_t cap = std::int64_t{INT_MAX} + 2;  // enough to tell "too large"
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        result.has_digits = true;
        if (result.value < cap)
            result.value = result.value * 10 + (text[i] - '0');
    }
    if (negative)
        result.value = -result.value;
    return result;
}

}  // namespace

int interval_from_text(std::string_view text)
{
    std::int64_t value = convert(text).value;
    if (value > INT_MAX)
        return INT_MAX;
    if (value < INT_MIN)
        return INT_MIN;
    return static_cast<int>(value);
}

std::optional<int> valid_interval(std::string_view text)
{
    converted c = convert(text);
    if (!c.has_digits || c.value <= 0 || c.value > INT_MAX)
        return std::nullopt;
    return static_cast<int>(c.value);
}

}  // namespace zelk
