// Descriptors 0, 1 and 2 are standard input, output and error whatever the
// caller left open: a closed one is taken by /dev/null, opened so that its
// use fails (read-only for output, write-only for input), as careful Unix
// tools do. Otherwise the port's device, opened later, could become
// standard output, and the event log would be written into the port.
#pragma once

namespace zelk {

// False when a closed standard descriptor could not be taken.
bool reserve_standard_descriptors() noexcept;

}  // namespace zelk
