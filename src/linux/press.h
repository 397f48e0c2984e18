// Pressing a device button on Linux: the one operation that writes to the port.
#pragma once

#include "parallel_port.h"
#include "stop_signals.h"

namespace zelk {

// Presses `button` (1 to 8) on `port` for `interval` ms and returns when it
// has been released, or at once when a stop signal came before the press
// byte. A stop signal during the hold ends it early; the release is written
// all the same. `signals` must be deferred for as long as the port is claimed.
void press_button(claimed_port& port, int button, int interval, stop_signals_deferred& signals);

}  // namespace zelk
