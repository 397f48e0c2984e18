#include "press.h"

// The button check stays in every build: a wrong button must stop the
// program before anything reaches the port.
#undef NDEBUG
#include <cassert>

#include <windows.h>

#include "failure_box.h"
#include "local_clock.h"
#include "port_library.h"
#include "press_sequence.h"
#include "settings.h"

namespace zelk {
namespace {

UINT_PTR hold_timer = 0;
bool hold_timer_fired = false;  // tells our own quit message from anyone else's

void CALLBACK on_hold_timer(HWND, UINT, UINT_PTR timer_id, DWORD)
{
    KillTimer(nullptr, timer_id);
    if (timer_id == hold_timer)
        hold_timer_fired = true;
    PostQuitMessage(0);
}

class win32_press_platform final : public press_platform {
public:
    local_time local_now() override { return read_local_time(); }

    void write_port(std::uint16_t address, std::uint8_t data) override
    {
        Out32(static_cast<short>(address), static_cast<short>(data));
    }

    bool start_hold_timer(int interval) override
    {
        hold_timer_fired = false;
        hold_timer = SetTimer(nullptr, 0, static_cast<UINT>(interval), on_hold_timer);
        return hold_timer != 0;
    }

    // Only timer messages are taken; the quit message comes whatever the
    // filter, so the one our timer posts ends this loop, not the application's.
    hold_result wait_for_hold() override
    {
        MSG message;
        BOOL got;
        while ((got = GetMessageA(&message, nullptr, WM_TIMER, WM_TIMER)) == 1)
            DispatchMessageA(&message);
        if (got != 0)
            return {hold_end::wait_failed};
        if (hold_timer_fired)
            return {hold_end::timer_fired};
        return {hold_end::quit_received, static_cast<int>(message.wParam)};
    }

    void stop_hold_timer() override { KillTimer(nullptr, hold_timer); }

    void show_timer_failure() override { show_failure("Could not set timer"); }

    void post_quit(int code) override { PostQuitMessage(code); }
};

}  // namespace

void press_button(int button, int interval)
{
    assert(button >= 1 && button <=8);
    win32_press_platform platform;
    run_press(button, interval, port_address, platform);
}

}  // namespace zelk
