#include "interval_text.h"

#include <algorithm>
#include <climits>

#include "number_prefix.h"

namespace zelk {

int interval_from_text(std::string_view text)
{
    const std::int64_t value = read_number_prefix(text, 10).value();
    return static_cast<int>(std::clamp<std::int64_t>(value, INT_MIN, INT_MAX));
}

std::optional<int> valid_interval(std::string_view text)
{
    const number_prefix number = read_number_prefix(text, 10);
    if (!number.has_digits || number.value() <= 0 || number.value() > INT_MAX)
        return std::nullopt;
    return static_cast<int>(number.value());
}

}  // namespace zelk
