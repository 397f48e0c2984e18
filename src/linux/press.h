// Pressing a device button on Linux: the one operation that writes to the port.
#pragma once

#include "port_error.h"
#include "log_line_thread.h"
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
// signal ends it. Throws port_error, with nothing pressed, when the button's
// line is one `lines` do not have, when any of that cannot be set up, or
// when the guardian is gone at the press byte.
// `signals` must be deferred for as long as the port is claimed. The event
// log's lines go through `log_lines`, started here; it must outlive the
// port's claim, so that the lines still on their way after the release
// never keep the port (its allowance runs once the port is given back).
press_report press_button(press_lines& lines, int button, int interval, stop_signals_deferred& signals,
                          log_line_thread& log_lines);

}  // namespace zelk
