// Pressing a device button on Linux: the one operation that writes to the port.
#pragma once

#include "parallel_port.h"
#include "press_lines.h"
#include "press_sequence.h"
#include "stop_signals.h"

namespace zelk {

// How a press went, with the errno values its messages need.
struct press_report {
    press_outcome outcome;
    int write_error = 0;  // the port's refusal of the press or the release byte
    int hold_error = 0;   // why the hold could not be timed
};

// Presses `button` (1 to 8) on `lines` for `interval` ms and returns once it
// has been released, or at once when a stop signal came before the press
// byte. A stop signal during the hold ends it early; the release is written
// all the same. The release does not depend on this process alone: a
// guardian writes it should the process vanish, a handler before a fault
// signal ends it. Throws port_error, with nothing pressed, when any of that
// cannot be set up. `signals` must be deferred for as long as the port is
// claimed.
press_report press_button(press_lines& lines, int button, int interval, stop_signals_deferred& signals);

}  // namespace zelk
