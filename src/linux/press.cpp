#include "press.h"

#include <poll.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <cerrno>

#include "local_clock.h"
#include "monotonic_time.h"
#include "press_log_writes.h"
#include "press_sequence.h"

namespace zelk {
namespace {

// The released line may wait this long for a reader that stopped reading;
// the release byte then still reaches the port well within 50 ms of the
// hold's end (it is lost, or cut short, rather than late).
constexpr int released_line_allowance_ms = 20;

class timer_descriptor {
public:
    timer_descriptor() : descriptor_(timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC)) {}
    ~timer_descriptor()
    {
        if (descriptor_ >= 0)
            close(descriptor_);
    }
    timer_descriptor(const timer_descriptor&) = delete;
    timer_descriptor& operator=(const timer_descriptor&) = delete;

    // Fires once at `deadline` on CLOCK_MONOTONIC; false if it cannot be set.
    bool fire_at(const timespec& deadline)
    {
        const itimerspec setting{{}, deadline};
        return descriptor_ >= 0 && timerfd_settime(descriptor_, TFD_TIMER_ABSTIME, &setting, nullptr) == 0;
    }
    int descriptor() const { return descriptor_; }

private:
    int descriptor_;
};

// The hold waits for one of two descriptors, a timer at an absolute
// deadline on the monotonic clock and the signalfd of the stop signals,
// which stay blocked outside the wait: a signal that comes just before the
// wait is waiting in the signalfd, so none can be missed, and a changed
// wall clock cannot stretch the hold.
class linux_press_platform final : public press_platform {
public:
    linux_press_platform(claimed_port& port, stop_signals_deferred& signals, press_log_writes& log_writes)
        : port_(port), signals_(signals), log_writes_(log_writes)
    {
    }

    local_time local_now() override { return read_local_time(); }

    // The port was chosen by its base address: it knows where it is.
    void write_port(std::uint8_t data) override { port_.write_data(data); }

    // A stop signal while the pressed line was written (or blocked): better
    // no press than one cut short at once.
    bool press_may_go_on() override { return !signals_.take_waiting(); }

    hold_end hold(int interval) override
    {
        const hold_end how = wait(interval);
        log_writes_.give_up_at(later_by(monotonic_now(), released_line_allowance_ms));
        return how;
    }

private:
    // Without its timer or the signalfd the hold could not be ended by a
    // stop signal: it fails, and the release follows at once.
    hold_end wait(int interval)
    {
        timer_descriptor timer;
        if (signals_.descriptor() < 0 || !timer.fire_at(later_by(monotonic_now(), interval)))
            return hold_end::failed;
        for (;;) {
            pollfd watched[] = {{timer.descriptor(), POLLIN, 0}, {signals_.descriptor(), POLLIN, 0}};
            if (poll(watched, 2, -1) < 0 && errno != EINTR)
                return hold_end::failed;
            if (watched[1].revents != 0 && signals_.take_waiting())
                return hold_end::cut_short;
            if (watched[0].revents != 0)
                return hold_end::completed;
        }
    }

    claimed_port& port_;
    stop_signals_deferred& signals_;
    press_log_writes& log_writes_;
};

}  // namespace

void press_button(claimed_port& port, int button, int interval, stop_signals_deferred& signals)
{
    press_log_writes log_writes(signals);
    linux_press_platform platform(port, signals, log_writes);
    // The noted signal, if any, ends the run once the port is left.
    run_press(button, interval, platform);
}

}  // namespace zelk
