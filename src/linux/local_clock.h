// The local wall-clock time with milliseconds, for the log and its file names.
#pragma once

#include "local_time.h"

namespace zelk {

local_time read_local_time();

}  // namespace zelk
