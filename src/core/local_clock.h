// The local wall-clock time with milliseconds, for log lines and log file
// names. Each platform defines read_local_time with its own clock.
#pragma once

#include "local_time.h"

namespace zelk {

local_time read_local_time();

}  // namespace zelk
