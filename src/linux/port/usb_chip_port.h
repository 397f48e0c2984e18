// The eight pins of a USB bit-bang chip (FTDI FT232R, FT245R, FT-X) driven
// as a data register, through libftdi1 and libusb-1.0, in asynchronous
// bit-bang mode: each byte written sets D0..D7 at once.
//
// Only the chip the settings name is ever opened: many machines have other
// FTDI chips plugged in (serial cables), which must never be reset or taken
// from their driver. The chips present are found from what the kernel lists
// (libusb's device list and sysfs), without opening any of them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "chip_lines.h"
#include "port_error.h"
#include "press_lines.h"
#include "usb_device_name.h"

struct ftdi_context;

namespace zelk {

// A supported chip as the kernel lists it, with the string that names it
// (usb_device_text: by serial number when it has one, else by index).
struct listed_chip {
    unsigned bus = 0;
    unsigned device = 0;
    std::uint16_t vendor = 0;
    std::uint16_t product = 0;
    std::string serial;
    std::string description;  // the product string, as "FT230X Basic UART"
    std::string text;
};

// An open chip, its pins all high and driven, for as long as this lives.
class usb_chip_port final : public press_lines {
public:
    // Opens the chip's device node itself and sets it up without a line
    // going low from whatever state it was left in. Throws port_error
    // (cause no_port when the named chip is not plugged in: the message then
    // lists the chips that are, by their strings; or when the name fits more
    // than one chip, as a serial number that clones share: it lists those by
    // their d: strings and opens none).
    explicit usb_chip_port(const usb_device_name& name);
    ~usb_chip_port() override;
    usb_chip_port(const usb_chip_port&) = delete;
    usb_chip_port& operator=(const usb_chip_port&) = delete;

    int write_data(std::uint8_t data) noexcept override;
    int release() noexcept override;
    int descriptor() const noexcept override { return usbfs_; }
    raw_line_writer raw_writer() const noexcept override;
    std::string description() const override { return "the USB chip " + text_; }
    std::string refusal_of(std::uint8_t data) const override;

private:
    std::string set_up_pins();

    ftdi_context* ftdi_ = nullptr;
    int usbfs_ = -1;  // the chip's device node, opened by us; libusb works through it
    std::string text_;
    chip_lines lines_;  // those it brings out, by its product string (src/rules)
};

// The string of the chip as the settings name it, for the event log and messages.
std::string usb_chip_setting_text(const usb_device_name& name);

// One byte to the chip's pins by a bulk transfer to its OUT endpoint, a
// single ioctl on `usbfs` (the chip's device node, its interface claimed
// through it): 0 or the errno. Async-signal-safe; usable in a forked child.
int write_chip_pins(int usbfs, std::uint8_t data) noexcept;

}  // namespace zelk
