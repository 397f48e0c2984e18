// The hexadecimal texts of the program's messages: each caller's width, and
// the bare zero of printf's "%#x" that the Wine port library's words keep.
#include "hex_text.h"

#include <gtest/gtest.h>

#include <string>

namespace zelk {
namespace {

struct hex_case {
    unsigned long value;
    int digits;
    const char* text;
};

const hex_case hex_cases[] = {
    {0x378, 1, "0x378"},         // a parallel port's base address
    {0, 1, "0x0"},               // a port whose address could not be read
    {0xe800, 1, "0xe800"},
    {0xffffffff, 1, "0xffffffff"},
    {0x0f, 2, "0x0f"},           // a byte written to a USB chip
    {0xfe, 2, "0xfe"},
    {0, 2, "0x00"},
    {0x378, 4, "0x0378"},        // a register address, a chip's location
    {0x12345, 4, "0x12345"},     // wider than asked: never cut
    {0xABCD, 4, "0xabcd"},
};

TEST(HexText, EachWidth)
{
    for (const hex_case& row : hex_cases)
        EXPECT_EQ(hex_text(row.value, row.digits), row.text) << row.value << " in " << row.digits << " digits";
}

struct zero_case {
    unsigned long value;
    const char* text;
};

const zero_case zero_cases[] = {
    {0, "0"},
    {1, "0x1"},
    {0xfe, "0xfe"},
    {0x378, "0x378"},
};

TEST(HexText, BareZeroAsPrintfAlternateForm)
{
    for (const zero_case& row : zero_cases)
        EXPECT_EQ(hex_or_zero(row.value), row.text) << row.value;
}

}  // namespace
}  // namespace zelk
