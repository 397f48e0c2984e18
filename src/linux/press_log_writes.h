// How the event log's lines are written while the port is claimed: a reader
// that stopped reading (a full pipe, a terminal stopped with Ctrl+S) must
// not hold a button down. A line is written only once its descriptor takes
// it without blocking; meanwhile a stop signal ends the wait, and so does
// the deadline the press sets for the released line.
#pragma once

#include <ctime>
#include <optional>

#include "stop_signals.h"

namespace zelk {

class press_log_writes {
public:
    explicit press_log_writes(stop_signals_deferred& signals);
    ~press_log_writes();  // the event log's own way of writing comes back
    press_log_writes(const press_log_writes&) = delete;
    press_log_writes& operator=(const press_log_writes&) = delete;

    // From now on a line waits for its reader until `deadline`
    // (CLOCK_MONOTONIC) at the latest.
    void give_up_at(const timespec& deadline) { deadline_ = deadline; }

private:
    stop_signals_deferred& signals_;
    std::optional<timespec> deadline_;
};

}  // namespace zelk
