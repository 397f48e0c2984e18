// window_disabler: while it lives, the application's other top-level windows
// are disabled, as a modal form needs. The system gives keyboard and mouse
// only to the modal form then.
#pragma once

#include <windows.h>

#include <vector>

namespace forms {

class window_disabler {
public:
    explicit window_disabler(HWND except);
    ~window_disabler();

    window_disabler(const window_disabler&) = delete;
    window_disabler& operator=(const window_disabler&) = delete;

private:
    static BOOL CALLBACK disable(HWND window, LPARAM self);

    HWND except_;
    std::vector<HWND> disabled_;
};

}  // namespace forms
