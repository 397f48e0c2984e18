// Pressing a device button on Linux: the one operation that writes to the port.
#pragma once

#include "parallel_port.h"

namespace zelk {

// Presses `button` (1 to 8) on `port` for `interval` ms and returns when it
// has been released. A stop signal during the hold ends it early; the
// release is written all the same.
void press_button(claimed_port& port, int button, int interval);

}  // namespace zelk
