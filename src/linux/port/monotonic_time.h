// Points in time on CLOCK_MONOTONIC, which a changed wall clock cannot move,
// and the arithmetic of time points on either clock.
#pragma once

#include <ctime>

namespace zelk {

timespec monotonic_now();
// `moment` plus `milliseconds`, on whichever clock `moment` was read.
timespec later_by(timespec moment, long milliseconds);
// What is left until `deadline`; zero once it has passed.
timespec time_until(const timespec& deadline);
// Whether `a` comes before `b` on the same clock.
bool before(const timespec& a, const timespec& b);

}  // namespace zelk
