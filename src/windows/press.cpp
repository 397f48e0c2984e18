#include "press.h"

#include <windows.h>

#include "failure_box.h"
#include "local_clock.h"
#include "port_library.h"
#include "port_settings.h"
#include "press_sequence.h"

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

bool take_hold_message(MSG& message)
{
    return PeekMessageA(&message, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)
        || PeekMessageA(&message, nullptr, WM_TIMER, WM_TIMER, PM_REMOVE);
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

    // Only timer and quit messages are taken; input and paint requests wait
    // in the queue until the press is over. A quit may come as PostQuitMessage's
    // flag (our timer's, or the application's) or as a WM_QUIT that another
    // program posted to this thread: a wait filtered on timer messages alone
    // would leave the latter queued and hold the button for the whole interval.
    // Messages sent from other threads or programs (a window's text asked
    // for, say) are answered while we wait, as any message wait answers them.
    hold_result wait_for_hold() override
    {
        for (;;) {
            MSG message;
            while (take_hold_message(message)) {
                if (message.message == WM_QUIT) {
                    if (hold_timer_fired)
                        return {hold_end::timer_fired};
                    return {hold_end::quit_received, static_cast<int>(message.wParam)};
                }
                DispatchMessageA(&message);
            }
            if (MsgWaitForMultipleObjectsEx(0, nullptr, INFINITE, QS_TIMER | QS_POSTMESSAGE | QS_SENDMESSAGE, 0) == WAIT_FAILED)
                return {hold_end::wait_failed};
        }
    }

    void stop_hold_timer() override { KillTimer(nullptr, hold_timer); }

    void show_timer_failure() override { show_failure("Could not set timer"); }

    void post_quit(int code) override { PostQuitMessage(code); }
};

}  // namespace

void press_button(int button, int interval)
{
    win32_press_platform platform;
    run_press(button, interval, port_address, platform);
}

}  // namespace zelk
