// How the event log's lines are written while a button may be down: by a
// thread of their own, so that no log output (a full pipe, a terminal
// stopped with Ctrl+S, a file on a share that stopped answering, where
// write() blocks however poll answers) can hold the press. The press hands
// each line over without taking memory from the heap and waits for it only
// until the deadline it sets for the line (give_up_at), or not at all once a
// stop signal came: the pressed line before the press byte (a stop signal
// meanwhile calls the press off), the released line before the release byte.
// Once the button is released, the lines still on their way get half a
// second more (none after a stop signal); a line still unwritten then is
// lost and told once at the end of the run as not taken in time.
#pragma once

#include <ctime>
#include <optional>
#include <string_view>

#include "stop_signals.h"

namespace zelk {

class log_line_thread {
public:
    // Starts the thread for the event log's current stream, when the log is
    // on; false (errno set) when it cannot be started.
    bool start(stop_signals_deferred& signals) noexcept;
    // Waits for the lines still being written until the deadline at the
    // latest, records those that failed or did not make it, and brings the
    // event log's own way of writing back.
    ~log_line_thread();

    // From now on a line waits for its writer until `deadline`
    // (CLOCK_MONOTONIC) at the latest.
    void give_up_at(const timespec& deadline) { deadline_ = deadline; }

private:
    int hand_over(std::string_view line) noexcept;
    bool wait_for_line(unsigned index, bool until_written) noexcept;

    stop_signals_deferred* signals_ = nullptr;
    std::optional<timespec> deadline_;
    bool started_ = false;
};

}  // namespace zelk
