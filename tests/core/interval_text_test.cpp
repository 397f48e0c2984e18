// The options dialog's text-to-interval conversion and what counts as valid.
#include "interval_text.h"

#include <climits>
#include <optional>
#include <string>

#include <gtest/gtest.h>

namespace zelk {
namespace {

struct interval_case {
    std::string text;
    int converted;              // interval_from_text
    std::optional<int> valid;   // valid_interval
};

class IntervalText : public ::testing::TestWithParam<interval_case> {};

TEST_P(IntervalText, ConvertsAndValidates)
{
    const interval_case& c = GetParam();
    EXPECT_EQ(interval_from_text(c.text), c.converted) << '"' << c.text << '"';
    EXPECT_EQ(valid_interval(c.text), c.valid) << '"' << c.text << '"';
}

INSTANTIATE_TEST_SUITE_P(
    Table, IntervalText,
    ::testing::Values(
        interval_case{"100", 100, 100},
        interval_case{"250", 250, 250},
        interval_case{"   250", 250, 250},
        interval_case{"\t\n\v\f\r 250", 250, 250},
        interval_case{"+250", 250, 250},
        interval_case{"0250", 250, 250},
        interval_case{"250 ms", 250, 250},
        interval_case{"250ms", 250, 250},
        interval_case{"12.9", 12, 12},
        interval_case{"1", 1, 1},
        interval_case{"2147483647", INT_MAX, INT_MAX},
        // no valid interval
        interval_case{"", 0, std::nullopt},
        interval_case{"   ", 0, std::nullopt},
        interval_case{"ms", 0, std::nullopt},
        interval_case{"+", 0, std::nullopt},
        interval_case{"-", 0, std::nullopt},
        interval_case{"+-5", 0, std::nullopt},
        interval_case{"x250", 0, std::nullopt},
        interval_case{"0x10", 0, std::nullopt},
        interval_case{"0", 0, std::nullopt},
        interval_case{"000", 0, std::nullopt},
        interval_case{"-0", 0, std::nullopt},
        interval_case{"-250", -250, std::nullopt},
        interval_case{" -1", -1, std::nullopt},
        interval_case{"2147483648", INT_MAX, std::nullopt},
        interval_case{"99999999999999999999999", INT_MAX, std::nullopt},
        interval_case{"-2147483648", INT_MIN, std::nullopt},
        interval_case{"-99999999999999999999999", INT_MIN, std::nullopt}));

}  // namespace
}  // namespace zelk
