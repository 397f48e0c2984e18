// The system's wall clock with nanoseconds, and its reading as local time:
// log file names step through it a millisecond at a time.
#pragma once

#include <ctime>

#include "local_time.h"

namespace zelk {

timespec wall_clock_now();

local_time local_time_at(const timespec& moment);

}  // namespace zelk
