// The release as a process or a signal handler can still write it when the
// program itself can no longer be trusted: one system call on a descriptor
// that was opened and claimed beforehand, no library, no lock, no memory.
// The parallel port and the USB chip each give such a writer.
#pragma once

#include <cstdint>

namespace zelk {

// Writes `data` to the lines behind `descriptor`; 0 or the errno.
// Async-signal-safe and usable in a forked child of a threaded process.
using raw_line_writer = int (*)(int descriptor, std::uint8_t data) noexcept;

// Writes 255 with `write`, tried again every 2 ms for 25 ms while it is
// refused (a release that succeeds at last then still lands well within
// 50 ms of the hold's end), but not after the device has gone (ENODEV): 0,
// or the errno of the last refusal. Async-signal-safe.
int release_lines(int descriptor, raw_line_writer write) noexcept;

}  // namespace zelk
