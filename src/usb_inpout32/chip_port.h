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
// set up first if it is not open. A press byte that the chip does not take
// is dropped, never written later: a press that came too late is worse than
// none. The chip is then closed, and the next access opens it anew. A
// release (255) is tried again for 25 ms; not taken, the chip stays open
// and 255 is tried again first thing at the next access (the chip opened
// anew if it still refuses) and as the library is let go of. A byte that
// pulls low a line the chip does not bring out (D4 to D7 of an FT230X or
// FT234XD, told by its product description) is refused with the reason,
// nothing written; the chip stays open.
// Out32 on any other address: ignored (said once).
// `asked_at`: the program's QueryPerformanceCounter when it asked (0: now).
// The byte reaches the pins no sooner after the return of the write of the
// byte before it than the program asked for it after that one: the
// program's holds start before the keeper gets their press byte
// (keeper_link.cpp), a chip may take a byte as late as its write returns,
// and no hold may be shorter on the pins than the program made it.
void write_port(std::uint16_t address, std::uint8_t data, std::int64_t asked_at, said& words);

// Inp32 on the port's address: the pins as they are (FT_GetBitMode),
// opening the chip (all lines high) if need be. On any other address, or
// when no chip answers: 0xff, all lines high, as an idle port reads.
std::uint8_t read_port(std::uint16_t address, said& words);

// The chip opened and set up for accesses on `address`, as the first access
// does, with no byte written: true when it is ready.
bool prepare_port(std::uint16_t address, said& words);

// Is the chip open and set up, so that a write goes straight to its pins?
bool chip_is_open();

// The library is let go of (FreeLibrary) or the process ends: the lines go
// high and the chip is closed. `process_ends`: another thread may have been
// stopped holding the chip; it is then left as it is.
void release_chip(bool process_ends, said& words);

}  // namespace zelk::usb
