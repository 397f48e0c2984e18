#include "press.h"

#include <cerrno>
#include <ctime>

#include "local_clock.h"
#include "port_settings.h"
#include "press_sequence.h"
#include "stop_signals.h"

namespace zelk {
namespace {

timespec deadline_after(int milliseconds)
{
    timespec deadline{};
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    deadline.tv_sec += milliseconds / 1000;
    deadline.tv_nsec += static_cast<long>(milliseconds % 1000) * 1'000'000;
    if (deadline.tv_nsec >= 1'000'000'000) {
        deadline.tv_sec += 1;
        deadline.tv_nsec -= 1'000'000'000;
    }
    return deadline;
}

// The hold sleeps to an absolute deadline on the monotonic clock: a sleep
// that a signal wakes resumes to the same end, and a changed wall clock
// cannot stretch it.
class linux_press_platform final : public press_platform {
public:
    explicit linux_press_platform(claimed_port& port) : port_(port) {}

    local_time local_now() override { return read_local_time(); }

    // The port was chosen by its base address; the address is not needed again.
    void write_port(std::uint16_t, std::uint8_t data) override { port_.write_data(data); }

    bool start_hold_timer(int interval) override
    {
        deadline_ = deadline_after(interval);
        return true;
    }

    hold_result wait_for_hold() override
    {
        for (;;) {
            if (noted_stop_signal() != 0)
                return {hold_end::quit_received, noted_stop_signal()};
            const int result = clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline_, nullptr);
            if (result == 0)
                return {hold_end::timer_fired};
            if (result != EINTR)
                return {hold_end::wait_failed};
        }
    }

    void stop_hold_timer() override {}
    void show_timer_failure() override {}  // starting the deadline cannot fail
    void post_quit(int) override {}        // the noted signal ends the run once the port is left

private:
    claimed_port& port_;
    timespec deadline_{};
};

}  // namespace

void press_button(claimed_port& port, int button, int interval)
{
    linux_press_platform platform(port);
    run_press(button, interval, port_address, platform);
}

}  // namespace zelk
