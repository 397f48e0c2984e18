#include "raw_release.h"

#include <cerrno>
#include <ctime>

namespace zelk {

int release_lines(int descriptor, raw_line_writer write) noexcept
{
    constexpr long retry_span_ns = 25'000'000;
    constexpr long retry_pause_ns = 2'000'000;
    timespec started{};
    clock_gettime(CLOCK_MONOTONIC, &started);
    for (;;) {
        const int error = write(descriptor, 0xff);
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        const long spent_ns = (now.tv_sec - started.tv_sec) * 1'000'000'000L + (now.tv_nsec - started.tv_nsec);
        // A device that has gone never comes back on this descriptor.
        if (error == 0 || error == ENODEV || spent_ns >= retry_span_ns)
            return error;
        const timespec pause{0, retry_pause_ns};
        nanosleep(&pause, nullptr);
    }
}

}  // namespace zelk
