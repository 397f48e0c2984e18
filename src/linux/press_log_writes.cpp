#include "press_log_writes.h"

#include <poll.h>
#include <stdio_ext.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string_view>

#include "event_log.h"
#include "monotonic_time.h"

namespace zelk {
namespace {

// How long poll may wait: until the deadline, not at all once a stop
// signal has been taken (the release is due at once), else without end.
std::optional<timespec> wait_allowed(const std::optional<timespec>& deadline)
{
    if (noted_stop_signal() != 0)
        return timespec{};
    if (!deadline)
        return std::nullopt;
    return time_until(*deadline);
}

// Waits for the descriptor to take more; returns 0, or why not: EINTR for
// a stop signal, ETIMEDOUT for the deadline.
int wait_until_writable(int descriptor, stop_signals_deferred& signals, const std::optional<timespec>& deadline)
{
    for (;;) {
        pollfd watched[] = {{descriptor, POLLOUT, 0}, {signals.descriptor(), POLLIN, 0}};
        const std::optional<timespec> allowed = wait_allowed(deadline);
        const int ready = ppoll(watched, 2, allowed ? &*allowed : nullptr, nullptr);
        if (ready < 0 && errno != EINTR)
            return errno;
        if (watched[1].revents != 0 && signals.take_waiting())
            return EINTR;
        // An error or a hang-up shows in the write that follows.
        if (watched[0].revents != 0)
            return 0;
        if (ready == 0)
            return ETIMEDOUT;
    }
}

// Lines are short: a pipe takes one whole (under PIPE_BUF) once poll says
// it has room; a terminal may take a part, and the rest waits its turn.
int write_line(std::FILE* stream, std::string_view line, stop_signals_deferred& signals,
               const std::optional<timespec>& deadline)
{
    // Whatever the stream still holds goes first, so the lines keep their order.
    if (__fpending(stream) > 0 && std::fflush(stream) != 0)
        return errno;
    const int descriptor = fileno(stream);
    while (!line.empty()) {
        if (const int failure = wait_until_writable(descriptor, signals, deadline); failure != 0)
            return failure;
        const ssize_t written = write(descriptor, line.data(), line.size());
        if (written < 0 && errno != EINTR && errno != EAGAIN)
            return errno;
        if (written > 0)
            line.remove_prefix(static_cast<std::size_t>(written));
    }
    return 0;
}

}  // namespace

press_log_writes::press_log_writes(stop_signals_deferred& signals) : signals_(signals)
{
    set_log_line_writer([this](std::FILE* stream, std::string_view line) {
        return write_line(stream, line, signals_, deadline_);
    });
}

press_log_writes::~press_log_writes()
{
    set_log_line_writer({});
}

}  // namespace zelk
