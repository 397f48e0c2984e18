// A forked child's own name and command line, without an exec: the name
// (as ps, top and `pkill NAME` see it) and the argument area of the
// process's memory (as `ps -f` and `pkill -f` see it), which the child
// inherited from its parent. The guardian takes a title that the patterns
// aimed at the program (`zelk_ctrl`, `zelk`) do not match, so killing the
// program by name or by command line leaves the process that releases for it.
#pragma once

namespace zelk {

// Sets the calling process's name (cut to 15 bytes by the kernel) and
// overwrites its argument area in place with `title`, every byte after it
// zero (cut to fit an area shorter than the title). False when the area
// could not be found (no /proc): the name is still set. Async-signal-safe:
// only system calls, no memory from the heap.
bool set_process_title(const char* title) noexcept;

}  // namespace zelk
