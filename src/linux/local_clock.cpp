#include "local_clock.h"

#include "wall_clock.h"

namespace zelk {

timespec wall_clock_now()
{
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return now;
}

local_time local_time_at(const timespec& moment)
{
    std::tm fields{};
    localtime_r(&moment.tv_sec, &fields);
    return {.year = fields.tm_year + 1900,
            .month = fields.tm_mon + 1,
            .day = fields.tm_mday,
            .hour = fields.tm_hour,
            .minute = fields.tm_min,
            .second = fields.tm_sec,
            .milliseconds = static_cast<int>(moment.tv_nsec / 1'000'000)};
}

local_time read_local_time()
{
    return local_time_at(wall_clock_now());
}

}  // namespace zelk
