// The lines each chip brings out, as the products' default descriptions
// name the chips, and the refusal of a press on a line a chip lacks: every
// chip of docs/usb-chips.tsv by every button.
#include "chip_lines.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace zelk {
namespace {

struct chip_case {
    const char* description;
    std::uint16_t product;
    const char* chip;          // "" when the description names no chip of the table
    unsigned buttons;          // buttons 1 to this many are on the chip's pins
};

// The descriptions the chips come with from FTDI, and EEPROMs programmed
// with other names (all eight lines allowed: the chip cannot be told).
const chip_case chip_cases[] = {
    {"FT232R USB UART", 0x6001, "FT232R", 8},
    {"FT245R USB FIFO", 0x6001, "FT245R", 8},
    {"FT231X USB UART", 0x6015, "FT231X", 8},
    {"FT240X USB FIFO", 0x6015, "FT240X", 8},
    {"FT230X Basic UART", 0x6015, "FT230X", 4},
    {"FT234XD USB UART", 0x6015, "FT234XD", 4},
    {"FT234XD Basic UART", 0x6015, "FT234XD", 4},
    {"FT230X", 0x6015, "FT230X", 4},
    {"ZELK button box", 0x6015, "", 8},
    {"", 0x6015, "", 8},
    {"FT230XQ Basic UART", 0x6015, "", 8},  // not the first word whole: none of the table
    {"ft230x basic uart", 0x6015, "", 8},
    {"FT230X Basic UART", 0x6001, "", 8},  // the name with another chip's id: no row fits
    {"FT232R USB UART", 0x6015, "", 8},
};

std::uint8_t press_byte(unsigned button)
{
    return static_cast<std::uint8_t>(~(1U << (button - 1)));
}

TEST(ChipLines, EachChipTakesTheButtonsOnItsPinsAndRefusesTheOthers)
{
    for (const chip_case& row : chip_cases) {
        const chip_lines chip = lines_of_chip(0x0403, row.product, row.description);
        EXPECT_EQ(chip.chip, row.chip) << row.description;
        for (unsigned button = 1; button <= 8; ++button) {
            SCOPED_TRACE(std::string(row.description) + ", button " + std::to_string(button));
            const std::uint8_t missing = lines_missing(chip, press_byte(button));
            const std::string text = missing_lines_text(chip, press_byte(button), "the USB chip X");
            if (button <= row.buttons) {
                EXPECT_EQ(missing, 0);
                EXPECT_EQ(text, "");
            } else {
                EXPECT_EQ(missing, 1U << (button - 1));
                EXPECT_EQ(text, "button #" + std::to_string(button) + " needs D" + std::to_string(button - 1)
                                    + ", which the USB chip X does not bring out: it is an " + row.chip
                                    + ", with D0 to D3 only (buttons #1 to #4)");
            }
        }
    }
}

TEST(ChipLines, TheReleaseFitsEveryChip)
{
    for (const chip_case& row : chip_cases)
        EXPECT_EQ(lines_missing(lines_of_chip(0x0403, row.product, row.description), 0xff), 0) << row.description;
}

TEST(ChipLines, AnotherVendorIsNoneOfTheTable)
{
    EXPECT_EQ(lines_of_chip(0x1234, 0x6015, "FT230X Basic UART").present, 0xff);
}

// A byte that pulls several lines low (a program other than zelk_ctrl on
// the Windows library) names each line it lacks.
TEST(ChipLines, SeveralMissingLinesAreEachNamed)
{
    const chip_lines chip = lines_of_chip(0x0403, 0x6015, "FT230X Basic UART");
    EXPECT_EQ(lines_missing(chip, 0x00), 0xf0);
    EXPECT_EQ(lines_missing(chip, 0xf0), 0);
    EXPECT_EQ(missing_lines_text(chip, 0x6e, "the chip Y"),
              "buttons #5 and #8 need D4 and D7, which the chip Y does not bring out: it is an FT230X, with D0 to "
              "D3 only (buttons #1 to #4)");
    EXPECT_EQ(missing_lines_text(chip, 0x0f, "the chip Y"),
              "buttons #5, #6, #7 and #8 need D4, D5, D6 and D7, which the chip Y does not bring out: it is an "
              "FT230X, with D0 to D3 only (buttons #1 to #4)");
}

}  // namespace
}  // namespace zelk
