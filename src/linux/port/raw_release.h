// The release as a process or a signal handler can still write it when the
// program itself can no longer be trusted: one system call on a descriptor
// that was opened and claimed beforehand, no library, no lock, no memory.
// The parallel port and the USB chip each give such a writer. The one rule
// for trying a refused release again lives here too, for every writer.
#pragma once

#include <cerrno>
#include <cstdint>
#include <ctime>

#include "monotonic_time.h"

namespace zelk {

// Writes `data` to the lines behind `descriptor`; 0 or the errno.
// Async-signal-safe and usable in a forked child of a threaded process.
using raw_line_writer = int (*)(int descriptor, std::uint8_t data) noexcept;

inline constexpr long release_retry_span_ns = 25'000'000;
inline constexpr long release_retry_pause_ns = 2'000'000;

// Whether a refusal with `error` is worth trying again. A device that has
// gone (ENODEV: unplugged, its driver unbound) never comes back on the
// descriptor that was open on it; a new one would have to be opened, which
// a release must not wait for.
constexpr bool release_may_succeed_later(int error)
{
    return error != 0 && error != ENODEV;
}

// Calls `write_release` (which writes 255 and gives 0 or the errno) again
// every 2 ms while it is refused, until 25 ms have passed since the first
// refusal, so a release that succeeds at last still lands well within
// 50 ms of the hold's end: 0, or the errno of the last refusal. One more try
// is always made after a refusal that may pass: on a busy machine the first
// try or a pause can take the whole span, and a refusal that lasted an
// instant must not stand for lack of a second look. Async-signal-safe when
// `write_release` is.
template <class write_255>
int retry_release(write_255&& write_release) noexcept
{
    int error = write_release();
    if (!release_may_succeed_later(error))
        return error;
    static_assert(release_retry_span_ns % 1'000'000 == 0, "the span is whole milliseconds");
    const timespec give_up = later_by(monotonic_now(), release_retry_span_ns / 1'000'000);
    for (;;) {
        const timespec pause{0, release_retry_pause_ns};
        nanosleep(&pause, nullptr);
        error = write_release();
        if (!release_may_succeed_later(error) || !before(monotonic_now(), give_up))
            return error;
    }
}

// 255 through `write`, tried again as retry_release does. Async-signal-safe.
int release_lines(int descriptor, raw_line_writer write) noexcept;

}  // namespace zelk
