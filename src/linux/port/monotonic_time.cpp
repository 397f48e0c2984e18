#include "monotonic_time.h"

namespace zelk {
namespace {

constexpr long nanoseconds_per_second = 1'000'000'000;

}  // namespace

timespec monotonic_now()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now;
}

timespec later_by(timespec moment, long milliseconds)
{
    moment.tv_sec += milliseconds / 1000;
    moment.tv_nsec += (milliseconds % 1000) * 1'000'000;
    if (moment.tv_nsec >= nanoseconds_per_second) {
        moment.tv_sec += 1;
        moment.tv_nsec -= nanoseconds_per_second;
    }
    return moment;
}

bool before(const timespec& a, const timespec& b)
{
    return a.tv_sec != b.tv_sec ? a.tv_sec < b.tv_sec : a.tv_nsec < b.tv_nsec;
}

timespec time_until(const timespec& deadline)
{
    const timespec now = monotonic_now();
    timespec left{deadline.tv_sec - now.tv_sec, deadline.tv_nsec - now.tv_nsec};
    if (left.tv_nsec < 0) {
        left.tv_sec -= 1;
        left.tv_nsec += nanoseconds_per_second;
    }
    return left.tv_sec < 0 ? timespec{} : left;
}

}  // namespace zelk
