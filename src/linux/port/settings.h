// The settings file ./ZELK4p.ini of the current folder: the port address
// and the USB bit-bang chip ("usb device") that takes the press instead.
// Its name is found without regard to ASCII letter case, as on Windows.
#pragma once

#include <optional>
#include <string>

#include "usb_device_name.h"

namespace zelk {

// Reads `port_address` and the chip (usb_device_setting). False after a malformed value or a file that cannot
// be read (anything but a regular file, a dangling link, no permission...,
// two names for it that differ only in case, a current folder that has been
// removed), once the reason has been printed on standard error.
bool load_settings();

// What reading the settings found wrong, for a caller that says it its own
// way (the port keeper under Wine passes it to the Windows program's library).
struct settings_failure {
    enum class kind { unreadable, port_address, usb_device };
    kind what;
    std::string text;  // the message, without a program's name
};

// Reads the settings as load_settings does, printing nothing.
std::optional<settings_failure> read_settings();

// The port address as the settings gave it: the value text as the Windows
// program's buffer receives it, or the default text. For messages.
const std::string& port_address_as_given();

// The USB bit-bang chip the settings name (key "usb device" in the same
// section), which then takes the press instead of the parallel port; none
// when the key is missing or empty. Read by load_settings.
const std::optional<usb_device_name>& usb_device_setting();

}  // namespace zelk
