// Numbers said in hexadecimal in the program's messages (port and register
// addresses, bytes written), written once for every path. Header only: the
// Wine port library is built by Wine's compiler driver from its own sources
// and the USB port library links no static library, so both take it as it is.
#pragma once

#include <cstdio>
#include <string>

namespace zelk {

// "0x" and `value` in lower-case hexadecimal, zero-filled to at least
// `digits` digits: printf's "0x%0*lx". An address is said as 0x0378, a byte
// as 0x0f, a base address as short as it is (0x378).
inline std::string hex_text(unsigned long value, int digits = 1)
{
    char text[2 + 2 * sizeof value + 1];
    std::snprintf(text, sizeof text, "0x%0*lx", digits, value);
    return text;
}

// printf's "%#x": as hex_text, but zero is a bare "0". The Wine port
// library's messages have always said it so.
inline std::string hex_or_zero(unsigned long value)
{
    return value == 0 ? std::string("0") : hex_text(value);
}

}  // namespace zelk
