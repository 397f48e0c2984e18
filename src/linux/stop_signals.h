// SIGINT, SIGTERM and SIGHUP while a button may be down: instead of ending
// the program at once, they are noted, the hold ends early and the button
// is released; the program then ends by the same signal.
#pragma once

namespace zelk {

// While alive, the three signals only note themselves and interrupt the
// hold's sleep; the previous handling comes back when it goes.
class stop_signals_noted {
public:
    stop_signals_noted();
    ~stop_signals_noted();
    stop_signals_noted(const stop_signals_noted&) = delete;
    stop_signals_noted& operator=(const stop_signals_noted&) = delete;
};

// The first stop signal noted, or 0.
int noted_stop_signal();

// Ends the process by the noted signal with its default action, so the
// caller's shell sees what stopped it; returns when none was noted.
void end_by_noted_signal();

}  // namespace zelk
