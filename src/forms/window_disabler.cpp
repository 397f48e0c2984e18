#include "window_disabler.h"

WindowDisabler::WindowDisabler(HWND except) : except_(except)
{
    EnumThreadWindows(GetCurrentThreadId(), disable, reinterpret_cast<LPARAM>(this));
}

WindowDisabler::~WindowDisabler()
{
    for (auto it = disabled_.rbegin(); it != disabled_.rend(); ++it)
        if (IsWindow(*it))
            EnableWindow(*it, TRUE);
}

BOOL CALLBACK WindowDisabler::disable(HWND window, LPARAM self)
{
    auto* me = reinterpret_cast<WindowDisabler*>(self);
    if (window != me->except_ && IsWindowVisible(window) && IsWindowEnabled(window)) {
        EnableWindow(window, FALSE);
        me->disabled_.push_back(window);
    }
    return TRUE;
}
