// Whether a process is stopped (SIGSTOP, a stop signal's default, a
// debugger's stop), read from its /proc/PID/stat: the guardian's look at a
// process it releases for, when it knows no deadline. Async-signal-safe.
#pragma once

#include <sys/types.h>

namespace zelk {

// True when `pid` is in state T (stopped) or t (stopped by a tracer); false
// when it runs, sleeps, or is gone.
bool process_stopped(pid_t pid) noexcept;

}  // namespace zelk
