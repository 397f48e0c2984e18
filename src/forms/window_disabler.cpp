#include "window_disabler.h"

namespace forms {

window_disabler::window_disabler(HWND except) : except_(except)
{
    EnumThreadWindows(GetCurrentThreadId(), disable, reinterpret_cast<LPARAM>(this));
}

window_disabler::~window_disabler()
{
    for (auto it = disabled_.rbegin(); it != disabled_.rend(); ++it)
        if (IsWindow(*it))
            EnableWindow(*it, TRUE);
}

BOOL CALLBACK window_disabler::disable(HWND window, LPARAM self)
{
    auto* me = reinterpret_cast<window_disabler*>(self);
    if (window != me->except_ && IsWindowVisible(window) && IsWindowEnabled(window)) {
        EnableWindow(window, FALSE);
        me->disabled_.push_back(window);
    }
    return TRUE;
}

}  // namespace forms
