#include "press.h"

#include <windows.h>

#include "failure_box.h"
#include "local_clock.h"
#include "port_library.h"
#include "port_settings.h"
#include "press_sequence.h"

namespace zelk {
namespace {

// The running hold's timer, 0 between holds. Only it may end a hold: a
// WM_TIMER for another id, or for a hold that is over, is someone else's.
UINT_PTR hold_timer = 0;
bool hold_timer_fired = false;  // tells our own quit message from anyone else's

void CALLBACK on_hold_timer(HWND, UINT, UINT_PTR timer_id, DWORD)
{
    if (hold_timer == 0 || timer_id != hold_timer || hold_timer_fired)
        return;
    hold_timer_fired = true;
    PostQuitMessage(0);
}

bool take_hold_message(MSG& message)
{
    return PeekMessageA(&message, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)
        || PeekMessageA(&message, nullptr, WM_TIMER, WM_TIMER, PM_REMOVE);
}

// The hold is a thread timer and a private message wait. A hold is cut
// short by a quit message that was not ours: press_button hands it on once
// the button is released.
class win32_press_platform final : public press_platform {
public:
    explicit win32_press_platform(int port_address) : address_(io_port_address(port_address)) {}

    local_time local_now() override { return read_local_time(); }

    // Out32 reports nothing.
    bool write_port(std::uint8_t data) override
    {
        Out32(static_cast<short>(address_), static_cast<short>(data));
        return true;
    }

    // A timer that cannot be started shows its box, and the release follows at once.
    hold_end hold(int interval) override
    {
        hold_timer_fired = false;
        hold_timer = SetTimer(nullptr, 0, static_cast<UINT>(interval), on_hold_timer);
        if (hold_timer == 0) {
            show_failure("Could not set timer");
            return hold_end::failed;
        }
        const hold_end how = wait_for_hold();
        // Whatever ended the hold, the timer must not fire into a later
        // press or into the application's own loop.
        KillTimer(nullptr, hold_timer);
        hold_timer = 0;
        wait_failed_ = how == hold_end::failed;
        return how;
    }

    // A failed wait is said once the button is up: it has already been held
    // for an unknown time, and must not stay down while the box waits for OK.
    bool wait_failed() const { return wait_failed_; }

    // The exit code of the quit message that cut the hold short.
    int quit_code() const { return quit_code_; }

private:
    // Only timer and quit messages are taken; input and paint requests wait
    // in the queue until the press is over. A quit may come as PostQuitMessage's
    // flag (our timer's, or the application's) or as a WM_QUIT that another
    // program posted to this thread: a wait filtered on timer messages alone
    // would leave the latter queued and hold the button for the whole interval.
    // Messages sent from other threads or programs (a window's text asked
    // for, say) are answered while we wait, as any message wait answers them.
    hold_end wait_for_hold()
    {
        for (;;) {
            MSG message;
            while (take_hold_message(message)) {
                if (message.message == WM_QUIT) {
                    if (hold_timer_fired)
                        return hold_end::completed;
                    quit_code_ = static_cast<int>(message.wParam);
                    return hold_end::cut_short;
                }
                DispatchMessageA(&message);
            }
            // With no handles and no time-out the wait's only good answer is
            // "messages came"; anything else ends the hold as failed.
            if (MsgWaitForMultipleObjectsEx(0, nullptr, INFINITE, QS_TIMER | QS_POSTMESSAGE | QS_SENDMESSAGE, 0)
                != WAIT_OBJECT_0)
                return hold_end::failed;
        }
    }

    std::uint16_t address_;
    int quit_code_ = 0;
    bool wait_failed_ = false;
};

}  // namespace

void press_button(int button, int interval)
{
    win32_press_platform platform(port_address);
    const auto how = run_press(button, interval, platform);
    if (platform.wait_failed())
        show_failure("Could not wait for timer");
    // A quit meant for the application was taken by the hold's wait; hand it
    // on now that the button is released.
    if (how.hold == hold_end::cut_short)
        PostQuitMessage(platform.quit_code());
}

}  // namespace zelk
