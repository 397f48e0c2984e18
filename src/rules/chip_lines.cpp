#include "chip_lines.h"

#include "chip_table.h"

namespace zelk {
namespace {

std::string_view first_word(std::string_view text)
{
    return text.substr(0, text.find(' '));
}

// "D4", "D4 and D5", "D4, D5 and D7"; as buttons: "button #5", "buttons #5 and #6".
std::string listed(std::uint8_t lines, bool as_buttons)
{
    unsigned total = 0;
    for (unsigned line = 0; line < 8; ++line)
        total += (lines >> line) & 1U;
    std::string text;
    if (as_buttons)
        text.append(total == 1 ? "button " : "buttons ");
    unsigned count = 0;
    for (unsigned line = 0; line < 8; ++line) {
        if (((lines >> line) & 1U) == 0)
            continue;
        ++count;
        if (count > 1)
            text.append(count == total ? " and " : ", ");
        text.append(as_buttons ? "#" : "D").append(std::to_string(as_buttons ? line + 1 : line));
    }
    return text;
}

// "D0 to D3 only (buttons #1 to #4)" where the lines run on from D0, as on
// every chip so far; the lines one by one otherwise.
std::string present_text(std::uint8_t lines)
{
    unsigned run = 0;
    while (run < 8 && ((lines >> run) & 1U) != 0)
        ++run;
    if (run > 1 && lines == static_cast<std::uint8_t>((1U << run) - 1))
        return "D0 to D" + std::to_string(run - 1) + " only (buttons #1 to #" + std::to_string(run) + ")";
    return listed(lines, false) + " only (" + listed(lines, true) + ")";
}

}  // namespace

chip_lines lines_of_chip(std::uint16_t vendor, std::uint16_t product, std::string_view description)
{
    const std::string_view named = first_word(description);
    for (const rules::chip_row& row : rules::chip_rows)
        if (row.vendor == vendor && row.product == product && row.chip == named)
            return {.chip = std::string(row.chip), .present = row.lines};
    return {};
}

std::uint8_t lines_missing(const chip_lines& chip, std::uint8_t data)
{
    return static_cast<std::uint8_t>(~data & ~chip.present);
}

std::string missing_lines_text(const chip_lines& chip, std::uint8_t data, std::string_view device)
{
    const std::uint8_t missing = lines_missing(chip, data);
    if (missing == 0)
        return {};
    const unsigned several = (missing & (missing - 1U)) != 0;
    return listed(missing, true) + (several ? " need " : " needs ") + listed(missing, false) + ", which "
           + std::string(device) + " does not bring out: it is an " + chip.chip + ", with "
           + present_text(chip.present);
}

}  // namespace zelk
