// WindowDisabler: while it lives, the application's other top-level windows
// are disabled, as a modal form needs. The system gives keyboard and mouse
// only to the modal form then.
#pragma once

#include <windows.h>

#include <vector>

class WindowDisabler {
public:
    explicit WindowDisabler(HWND except);
    ~WindowDisabler();

    WindowDisabler(const WindowDisabler&) = delete;
    WindowDisabler& operator=(const WindowDisabler&) = delete;

private:
    static BOOL CALLBACK disable(HWND window, LPARAM self);

    HWND except_;
    std::vector<HWND> disabled_;
};
