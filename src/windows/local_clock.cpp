#include "local_clock.h"

#include <windows.h>

namespace zelk {

local_time read_local_time()
{
    SYSTEMTIME now;
    GetLocalTime(&now);
    return {.year = now.wYear,
            .month = now.wMonth,
            .day = now.wDay,
            .hour = now.wHour,
            .minute = now.wMinute,
            .second = now.wSecond,
            .milliseconds = now.wMilliseconds};
}

}  // namespace zelk
