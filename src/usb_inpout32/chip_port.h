// The parallel port's data register, stood for by the eight pins of an FTDI
// USB chip in asynchronous bit-bang mode (FT232R, FT245R, FT-X), driven
// through the chip driver's D2XX library ftd2xx.dll.
//
// Which chip: the "usb device" line of .\ZELK4p.ini (section "zelk control"),
// s:VENDOR:PRODUCT:SERIAL or i:VENDOR:PRODUCT[:INDEX]. Which address: the
// "port address" line of the same file, read as zelk_ctrl reads it. Both are
// read at the first access, from the folder the program then runs in.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zelk::usb {

// What one access has to say: each text is told to the user once per cause
// (inpout32.cpp), after the access has let go of the chip.
using said = std::vector<std::string>;

// Out32 on the port's address: the byte on the pins. The chip is opened and
// set up first if it is not open. A byte that the chip does not take is
// dropped, never written later: a press that came too late is worse than
// none. The chip is then closed, and the next access opens it anew.
// Out32 on any other address: ignored (said once).
void write_port(std::uint16_t address, std::uint8_t data, said& words);

// Inp32 on the port's address: the pins as they are (FT_GetBitMode),
// opening the chip (all lines high) if need be. On any other address, or
// when no chip answers: 0xff, all lines high, as an idle port reads.
std::uint8_t read_port(std::uint16_t address, said& words);

// The library is let go of (FreeLibrary) or the process ends: the lines go
// high and the chip is closed. `process_ends`: another thread may have been
// stopped holding the chip; it is then left as it is.
void release_chip(bool process_ends, said& words);

}  // namespace zelk::usb
