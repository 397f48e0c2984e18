// The program's side of the chip keeper (chip_keeper.cpp): the accesses of
// chip_port.h, made by the keeper process that owns the chip, so that a
// program that is killed still leaves every line high. The keeper is
// started at the first access, again at once when one that held the chip
// ends (the library watches it), at the next access when one has ended
// otherwise, or has been ended for not answering within the library's
// patience (5 s), which bounds every wait for it. No other process can
// reach the link, and the library ends no process but the keepers it
// started. A press byte (any byte but 255) for a chip that is set up is
// sent without waiting for the keeper's reply, which is read at the next
// access.
#pragma once

#include <cstdint>

#include "chip_port.h"

namespace zelk::usb {

// What an access has to say: `words` to the user (once per cause, boxes
// included), `notes` on standard error alone, since a box in the access
// would hold the program in the middle of a press.
struct access_said {
    said words;
    said notes;
};

void keeper_write(std::uint16_t address, std::uint8_t data, access_said& out);
std::uint8_t keeper_read(std::uint16_t address, access_said& out);

// The library is let go of or the process ends: the keeper writes 255,
// closes the chip and ends. `process_ends`: another thread may have been
// stopped in an access; the pipe is then left to close with the process,
// which the keeper answers the same way.
void keeper_let_go(bool process_ends, access_said& out);

}  // namespace zelk::usb
