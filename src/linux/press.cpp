#include "press.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fault_release.h"
#include "local_clock.h"
#include "log_line_thread.h"
#include "monotonic_time.h"
#include "release_guardian.h"
#include "unique_descriptor.h"

namespace zelk {
namespace {

// A log line may wait this long for a log that does not take it: the press
// goes on without it (the line is lost, or late, rather than the press or
// the release), and the release byte still reaches the port well within
// 50 ms of the hold's end.
constexpr int log_line_allowance_ms = 20;

[[noreturn]] void cannot_press(const char* what, int error)
{
    throw port_error(std::string("cannot ") + what + ": " + std::strerror(error) + "; nothing was pressed");
}

class timer_descriptor {
public:
    timer_descriptor() : descriptor_(timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC)) {}

    // Fires once at `deadline` on CLOCK_MONOTONIC; the errno if it cannot be set.
    int fire_at(const timespec& deadline) const noexcept
    {
        const itimerspec setting{{}, deadline};
        return timerfd_settime(descriptor_.get(), TFD_TIMER_ABSTIME, &setting, nullptr) == 0 ? 0 : errno;
    }
    int descriptor() const { return descriptor_.get(); }

private:
    unique_descriptor descriptor_;
};

// Under memory pressure the OOM killer ends the process with the highest
// score; the guardian and this program score alike, being one fork apart.
// Raised here (no privilege needed to raise it), after the guardian's
// fork, the program's score is the higher: the killer takes the program,
// whose guardian then releases, rather than the guardian, which would leave
// no one to release. Best effort: without /proc the scores stay as they were.
constexpr int oom_score_adj_raise = 500;
constexpr int oom_score_adj_most = 1000;

void make_this_process_the_oom_killers_choice() noexcept
{
    const unique_descriptor setting(open("/proc/self/oom_score_adj", O_RDWR | O_CLOEXEC));
    if (!setting)
        return;
    char text[16] = {};
    if (read(setting.get(), text, sizeof text - 1) <= 0)
        return;
    const int raised = std::min(std::atoi(text) + oom_score_adj_raise, oom_score_adj_most);
    const std::string written = std::to_string(raised);
    if (lseek(setting.get(), 0, SEEK_SET) == 0)
        (void)!write(setting.get(), written.data(), written.size());
}

bool passed(const timespec& deadline)
{
    return !before(monotonic_now(), deadline);
}

// The hold waits for one of two descriptors, a timer at an absolute
// deadline on the monotonic clock and the signalfd of the stop signals,
// which stay blocked outside the wait: a signal that comes just before the
// wait is waiting in the signalfd, so none can be missed, and a changed
// wall clock cannot stretch the hold. The poll's own time-out, on the same
// clock, is the backstop should the timer never fire.
class linux_press_platform final : public press_platform {
public:
    linux_press_platform(press_lines& port, int interval, stop_signals_deferred& signals,
                         release_guardian& guardian, log_line_thread& log_lines, const timer_descriptor& timer)
        : port_(port), interval_(interval), signals_(signals), guardian_(guardian), log_lines_(log_lines),
          timer_(timer)
    {
    }

    // Read just before each line: the line's deadline starts with it.
    local_time local_now() override
    {
        log_lines_.give_up_at(later_by(monotonic_now(), log_line_allowance_ms));
        return read_local_time();
    }

    bool write_port(std::uint8_t data) override
    {
        if (data == release_byte)
            return write_release();
        // From here the program's end, however it comes, releases the button;
        // so does this program stopped before the hold's deadline is given,
        // and past that deadline. A guardian that is gone (killed with the
        // claim held) or that a kill of this program's group would take too
        // is a refusal: never a press that nothing else could release.
        if (!guardian_.arm(std::nullopt, getpid())) {
            if (guardian_.group_refused())
                cannot_press("put the process that releases the button should this one end in a process group of "
                             "its own",
                             guardian_.group_error());
            throw port_error("the process that releases the button should this one end is gone; nothing was "
                             "pressed");
        }
        fault_release::arm();
        write_error_ = port_.write_data(data);
        if (write_error_ != 0) {
            disarm();  // nothing was pressed
            return false;
        }
        // The hold begins now, however late the write was answered: the
        // guardian's own 255 can never come before the press byte.
        guardian_.set_deadline(later_by(monotonic_now(), interval_ + guardian_margin_ms));
        return true;
    }

    // A stop signal while the pressed line was written (or blocked): better
    // no press than one cut short at once.
    bool press_may_go_on() override { return !signals_.take_waiting(); }

    hold_end hold(int interval) override { return wait(interval); }

    int write_error() const { return write_error_; }
    int hold_error() const { return hold_error_; }

private:
    bool write_release() noexcept
    {
        write_error_ = port_.release();
        if (write_error_ == 0)
            disarm();
        return write_error_ == 0;
    }

    void disarm() noexcept
    {
        fault_release::disarm();
        guardian_.stand_down();
    }

    hold_end wait(int interval) noexcept
    {
        const timespec deadline = later_by(monotonic_now(), interval);
        hold_error_ = timer_.fire_at(deadline);
        if (hold_error_ != 0)
            return hold_end::failed;
        for (;;) {
            pollfd watched[] = {{timer_.descriptor(), POLLIN, 0}, {signals_.descriptor(), POLLIN, 0}};
            const timespec left = time_until(deadline);
            if (ppoll(watched, 2, &left, nullptr) < 0 && errno != EINTR) {
                hold_error_ = errno;
                return hold_end::failed;
            }
            if (watched[1].revents != 0 && signals_.take_waiting())
                return hold_end::cut_short;
            if (watched[0].revents != 0 || passed(deadline))
                return hold_end::completed;
        }
    }

    press_lines& port_;
    const int interval_;
    stop_signals_deferred& signals_;
    release_guardian& guardian_;
    log_line_thread& log_lines_;
    const timer_descriptor& timer_;
    int write_error_ = 0;
    int hold_error_ = 0;
};

}  // namespace

press_report press_button(press_lines& port, int button, int interval, stop_signals_deferred& signals,
                          log_line_thread& log_lines)
{
    // A button on a line the lines lack (D4 of a chip with four) is refused
    // before anything is started: a press that reaches no pin is no press.
    if (button >= 1 && button <= static_cast<int>(button_masks.size()))
        if (const std::string refusal = port.refusal_of(button_masks[button - 1]); !refusal.empty())
            throw port_error(refusal + "; nothing was pressed");
    // Everything the press needs is in place before the press byte: what
    // cannot be had is a refusal, never a press without it.
    release_guardian guardian;
    if (!guardian.start(port.descriptor(), port.raw_writer()))
        cannot_press("start the process that releases the button should this one end", errno);
    make_this_process_the_oom_killers_choice();
    const fault_release fault_handlers(port.descriptor(), port.raw_writer());
    if (!log_lines.start(signals))
        cannot_press("start writing the event log", errno);
    signals.block_again();  // the thread's start may have let 32 and 33 through
    const timer_descriptor timer;
    if (timer.descriptor() < 0)
        cannot_press("time the hold", errno);

    linux_press_platform platform(port, interval, signals, guardian, log_lines, timer);
    const press_outcome outcome = run_press(button, interval, platform);
    // Called off before the press byte: the guardian has nothing to do.
    guardian.stand_down();
    return {.outcome = outcome, .write_error = platform.write_error(), .hold_error = platform.hold_error()};
}

}  // namespace zelk
