// How the two inpout32 libraries (the Wine port library, src/wine_bridge,
// and the USB port library, src/usb_inpout32) tell the user what went
// wrong. Nothing there may end the program, so each failure becomes words:
// on standard error (never standard output, which is the program's) and,
// since a program without a console shows no standard error, in a message
// box. Each text once per process, so a failing port does not bury the
// user in boxes. Header only: Wine's compiler and MinGW both build it.
#pragma once

#include <windows.h>

#include <cstdio>
#include <mutex>
#include <set>
#include <string>

namespace zelk::said_once {

inline constexpr const char* box_caption = "inpout32.dll";

// When a box is shown besides standard error.
enum class box {
    never,          // standard error alone (e.g. under the loader's lock)
    with_a_window,  // only while the program shows a window
    always,         // with a window from a thread of its own, else in the access itself
};

// Whether `text` is given for the first time in this process (it is noted).
inline bool first_time(const std::string& text)
{
    static std::mutex lock;
    static std::set<std::string> told;
    const std::lock_guard hold(lock);
    return told.insert(text).second;
}

inline void on_standard_error(const std::string& text)
{
    std::fprintf(stderr, "inpout32: %s\n", text.c_str());
    std::fflush(stderr);
}

inline BOOL CALLBACK is_visible_window_of_this_process(HWND window, LPARAM found)
{
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    if (process == GetCurrentProcessId() && IsWindowVisible(window)) {
        *reinterpret_cast<bool*>(found) = true;
        return FALSE;
    }
    return TRUE;
}

inline bool has_visible_window()
{
    bool found = false;
    EnumWindows(is_visible_window_of_this_process, reinterpret_cast<LPARAM>(&found));
    return found;
}

inline void show_box_here(const std::string& text)
{
    MessageBoxA(nullptr, text.c_str(), box_caption, MB_OK | MB_ICONWARNING | MB_SETFOREGROUND);
}

inline DWORD WINAPI show_box_and_free(LPVOID text)
{
    auto* message = static_cast<std::string*>(text);
    show_box_here(*message);
    delete message;
    return 0;
}

// While the program shows a window, a box from a thread of its own, so the
// access returns at once and the box's wait cannot run the program's own
// handlers in the middle of a press. Without a window (zelk_ctrl's profile
// mode), `always` shows it in the access itself, since the program may end
// right after it and take a box of another thread with it: a box there
// comes only with a byte that was not written, so it holds no line low.
inline void show(const std::string& text, box shown)
{
    if (shown == box::never)
        return;
    if (!has_visible_window()) {
        if (shown == box::always)
            show_box_here(text);
        return;
    }
    auto* message = new std::string(text);
    if (HANDLE thread = CreateThread(nullptr, 0, show_box_and_free, message, 0, nullptr))
        CloseHandle(thread);
    else
        delete message;
}

// `text` on standard error and, as `shown` allows, in a box: the first time
// only. Returns whether it was said now.
inline bool say(const std::string& text, box shown)
{
    if (!first_time(text))
        return false;
    on_standard_error(text);
    show(text, shown);
    return true;
}

}  // namespace zelk::said_once
