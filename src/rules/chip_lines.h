// Which of the data lines D0..D7 a USB bit-bang chip brings out, and the
// refusal of a byte that would pull low a line the chip lacks: an FT230X
// or FT234XD has D0 to D3 only, and a press of button 5 on it would reach
// no pin while the program said it pressed. The chips are those of
// docs/usb-chips.tsv; the Linux program, the Wine port keeper and the
// Windows USB port library all ask here.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace zelk {

struct chip_lines {
    std::string chip;           // "FT230X"; empty: the chip is none of the table's
    std::uint8_t present = 0xff;  // bit N set: it brings out D(N)
};

// The chip by its USB id and its product description (the string the
// chip's EEPROM gives; FTDI's defaults begin with the chip's name, as
// "FT230X Basic UART"): the row whose chip is the description's first word.
// A description that names no chip of the table (an EEPROM programmed with
// a product's own name) gives all eight lines: the chip cannot be told,
// and refusing a device that works, on a guess, is worse than a press on a
// line it may lack.
chip_lines lines_of_chip(std::uint16_t vendor, std::uint16_t product, std::string_view description);

// The lines `data` pulls low that the chip does not bring out: 0 when the
// chip has every line the byte drives low (255, the release, always fits).
std::uint8_t lines_missing(const chip_lines& chip, std::uint8_t data);

// Why `data` is refused on `device` ("the USB chip s:0x0403:0x6015:A1"),
// for the user, without what follows for the press:
// "button #5 needs D4, which the USB chip ... does not bring out: it is an
// FT230X, with D0 to D3 only (buttons #1 to #4)". Empty when nothing is missing.
std::string missing_lines_text(const chip_lines& chip, std::uint8_t data, std::string_view device);

}  // namespace zelk
