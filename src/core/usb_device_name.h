// The name of a USB bit-bang chip in the settings ("usb device"), in the
// device-string form that users of these chips know from libftdi:
//   s:VENDOR:PRODUCT:SERIAL     the chip with this serial number
//   i:VENDOR:PRODUCT[:INDEX]    the INDEX-th such chip (0 when left out)
//   d:BUS/DEVICE                the chip at this place on the bus
// VENDOR and PRODUCT are hexadecimal, with or without 0x, as lsusb shows
// them (USB identifiers are always written so); INDEX, BUS and DEVICE are
// decimal, as lsusb shows the bus and device numbers.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zelk {

inline constexpr const char* usb_device_key = "usb device";

enum class usb_name_kind { serial, index, bus_place };

struct usb_device_name {
    usb_name_kind kind = usb_name_kind::index;
    std::uint16_t vendor = 0;
    std::uint16_t product = 0;
    std::string serial{};     // kind serial
    unsigned index = 0;       // kind index
    unsigned bus = 0;         // kind bus_place
    unsigned device = 0;      // kind bus_place

    bool operator==(const usb_device_name&) const = default;
};

struct parsed_usb_device_name {
    std::optional<usb_device_name> name;
    std::string error;  // why the text is no chip's name, when name is empty
};

parsed_usb_device_name parse_usb_device_name(std::string_view text);

// The string a user copies into the settings: s:0x0403:0x6001:A50285BI when
// the chip has a serial number, else i:0x0403:0x6001:INDEX; d:BUS/DEVICE as given.
std::string usb_device_text(const usb_device_name& name);

}  // namespace zelk
