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

}  // namespace

press_outcome run_press(int button, int interval, press_platform& platform)
{
    assert(button >= 1 && button <=8);

    log_press_event("button #%d pressed on: %d:%d:%d.%d\n", button, platform.local_now());
    if (!platform.press_may_go_on())
        return {.end = press_end::called_off};
    if (!platform.write_port(button_masks[button - 1]))
        return {.end = press_end::press_refused};

    // However the hold ends, the release follows at once.
    const hold_end how = platform.hold(interval);

    log_press_event("button #%d released on: %d:%d:%d.%d\n", button, platform.local_now());
    const bool released = platform.write_port(release_byte);
    return {.end = released ? press_end::released : press_end::release_refused, .hold = how};
}

}  // namespace zelk
