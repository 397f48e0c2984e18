// The local time with milliseconds, for log lines and log file names.
#pragma once

#include "local_time.h"

namespace zelk {

local_time read_local_time();

}  // namespace zelk
