#include "local_clock.h"

#include <ctime>

namespace zelk {

local_time read_local_time()
{
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    std::tm fields{};
    localtime_r(&now.tv_sec, &fields);
    return {.year = fields.tm_year + 1900,
            .month = fields.tm_mon + 1,
            .day = fields.tm_mday,
            .hour = fields.tm_hour,
            .minute = fields.tm_min,
            .second = fields.tm_sec,
            .milliseconds = static_cast<int>(now.tv_nsec / 1'000'000)};
}

}  // namespace zelk
