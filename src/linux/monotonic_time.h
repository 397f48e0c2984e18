// Points in time on CLOCK_MONOTONIC, which a changed wall clock cannot move.
#pragma once

#include <ctime>

namespace zelk {

timespec monotonic_now();
timespec monotonic_after(const timespec& start, int milliseconds);
// What is left until `deadline`; zero once it has passed.
timespec time_until(const timespec& deadline);

}  // namespace zelk
