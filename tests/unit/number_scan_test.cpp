#include "number_scan.h"

#include <gtest/gtest.h>

#include <string>

namespace zelk {
namespace {

struct scan_case {
    std::string text;
    number_status status;
    int value;
};

std::ostream& operator<<(std::ostream& out, const scan_case& c)
{
    return out << '"' << c.text << '"';
}

class ScanNumber : public ::testing::TestWithParam<scan_case> {};

TEST_P(ScanNumber, AcceptsOnlyWholeDecimalOrHexWords)
{
    const scanned_number result = scan_number(GetParam().text);
    EXPECT_EQ(result.status, GetParam().status);
    if (GetParam().status == number_status::accepted) {
        EXPECT_EQ(result.value, GetParam().value);
    }
}

constexpr auto ok = number_status::accepted;
constexpr auto bad = number_status::malformed;

INSTANTIATE_TEST_SUITE_P(Decimal, ScanNumber,
                         ::testing::Values(scan_case{"4", ok, 4}, scan_case{"+4", ok, 4}, scan_case{"-4", ok, -4},
                                           scan_case{"04", ok, 4}, scan_case{"010", ok, 10},
                                           scan_case{"0278", ok, 278}, scan_case{" \t\n\v\f\r7", ok, 7},
                                           scan_case{"888", ok, 888}, scan_case{"-0", ok, 0},
                                           scan_case{"2147483647", ok, 2147483647},
                                           scan_case{"-2147483648", ok, -2147483647 - 1}));

INSTANTIATE_TEST_SUITE_P(Hexadecimal, ScanNumber,
                         ::testing::Values(scan_case{"0x4", ok, 4}, scan_case{"0X4", ok, 4},
                                           scan_case{"0xx4", ok, 4}, scan_case{"0xXxX4", ok, 4},
                                           scan_case{"0x378", ok, 0x378}, scan_case{"0X378", ok, 0x378},
                                           scan_case{"0x0378", ok, 0x378}, scan_case{"0xabCD", ok, 0xabcd},
                                           scan_case{"0x 5", ok, 5}, scan_case{"0x+5", ok, 5},
                                           scan_case{"0x-5", ok, -5}, scan_case{"0x0x5", ok, 5},
                                           scan_case{"0x0X5", ok, 5}, scan_case{"0x0", ok, 0},
                                           scan_case{"0x7fffffff", ok, 0x7fffffff}));

INSTANTIATE_TEST_SUITE_P(
    Malformed, ScanNumber,
    ::testing::Values(scan_case{"", bad, 0}, scan_case{" ", bad, 0}, scan_case{"4x", bad, 0},
                      scan_case{"x4", bad, 0}, scan_case{"4.0", bad, 0}, scan_case{"4 ", bad, 0},
                      scan_case{"4\t", bad, 0}, scan_case{"+", bad, 0}, scan_case{"-", bad, 0},
                      scan_case{"+-4", bad, 0}, scan_case{"- 4", bad, 0}, scan_case{"378h", bad, 0},
                      scan_case{"0x", bad, 0}, scan_case{"0X", bad, 0}, scan_case{"0x37G", bad, 0},
                      scan_case{"12.5", bad, 0}, scan_case{"888 port", bad, 0}, scan_case{" 0x4", bad, 0},
                      scan_case{"00x4", bad, 0}, scan_case{"0x4 ", bad, 0}, scan_case{"0x0x", bad, 0},
                      scan_case{"0x--4", bad, 0}, scan_case{"abc", bad, 0}, scan_case{"-p", bad, 0},
                      scan_case{"-v", bad, 0}));

INSTANTIATE_TEST_SUITE_P(
    OutOfRange, ScanNumber,
    ::testing::Values(scan_case{"2147483648", number_status::too_large, 0},
                      scan_case{"4294967300", number_status::too_large, 0},
                      scan_case{"99999999999999999999999", number_status::too_large, 0},
                      scan_case{"-2147483649", number_status::too_small, 0},
                      scan_case{"-99999999999999999999999", number_status::too_small, 0},
                      scan_case{"0x80000000", number_status::too_large, 0},
                      scan_case{"0xffffffff", number_status::too_large, 0},
                      scan_case{"0x100000004", number_status::too_large, 0},
                      scan_case{"0x-80000001", number_status::too_small, 0}));

}  // namespace
}  // namespace zelk
