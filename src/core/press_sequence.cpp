#include "press_sequence.h"

// The button check stays in every build: a wrong button must stop the
// program before anything reaches the port.
#undef NDEBUG
#include <cassert>

#include "event_log.h"

namespace zelk {
namespace {

void log_press_event(const char* format, int button, const local_time& now)
{
    log_write(format, button, now.hour, now.minute, now.second, now.milliseconds);
}

// Ends the hold; returns how it ended.
hold_result hold(int interval, press_platform& platform)
{
    if (!platform.start_hold_timer(interval)) {
        platform.show_timer_failure();
        return {hold_end::wait_failed};
    }
    const hold_result result = platform.wait_for_hold();
    // A hold cut short leaves our timer alive: it must not fire into a later
    // press, or into the application's own loop.
    if (result.how != hold_end::timer_fired)
        platform.stop_hold_timer();
    return result;
}

}  // namespace

void run_press(int button, int interval, int port_address, press_platform& platform)
{
    assert(button >= 1 && button <=8);
    const auto address = static_cast<std::uint16_t>(port_address);

    log_press_event("button #%d pressed on: %d:%d:%d.%d\n", button, platform.local_now());
    platform.write_port(address, button_masks[button - 1]);

    const hold_result result = hold(interval, platform);

    log_press_event("button #%d released on: %d:%d:%d.%d\n", button, platform.local_now());
    platform.write_port(address, release_byte);

    // A quit meant for the application was taken by our wait; hand it on.
    if (result.how == hold_end::quit_received)
        platform.post_quit(result.quit_code);
}

}  // namespace zelk
