// The one setting: the port address, read from ZELK4p.ini in the current
// folder (section "zelk control", key "port address"). Each platform reads
// the value text its own way; what the text means is decided here, once.
#pragma once

#include <cstddef>
#include <string_view>

namespace zelk {

extern int port_address;  // the base address of the port: its data register

inline constexpr const char* settings_section = "zelk control";
inline constexpr const char* settings_key = "port address";
inline constexpr const char* default_port_address_text = "0x278";
// Windows' private-profile reading hands back at most this many characters.
inline constexpr std::size_t longest_settings_value = 255;
inline constexpr const char* settings_error_text =
    "Error in initialization file\nPort address should be an integer number";

// Takes `text` (decimal, or hexadecimal after 0x) as the port address; false,
// with `port_address` unchanged, when it is malformed. A number outside the
// int range is refused too: wrapped, it would send bytes to another port.
bool take_port_address(std::string_view text);

}  // namespace zelk
