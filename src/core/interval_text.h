// The hold interval as the options dialog's edit box gives it: leading white
// space, one optional sign, then decimal digits up to the first character that
// is not one; the rest is ignored. Text without digits gives 0.
#pragma once

#include <optional>
#include <string_view>

namespace zelk {

// The conversion itself. A number beyond the int range gives the nearest
// int limit, as the C library's conversions do.
int interval_from_text(std::string_view text);

// The interval the text gives if it is a valid one: a whole number of
// milliseconds greater than 0 that fits an int.
std::optional<int> valid_interval(std::string_view text);

}  // namespace zelk
