// inpout32.dll for PCs without a parallel port: Out32 and Inp32 on the
// port's data register reach the eight pins of an FTDI USB bit-bang chip
// (chip_port.h), through the chip keeper, a process of its own that owns
// the chip (keeper_link.h). A program written for the parallel port,
// zelk_ctrl.exe among them, runs on it unchanged.
//
// Nothing here may end the program: every failure becomes a message, told
// once per cause, and a write that goes nowhere or a read of 0xff.
#include <windows.h>

#include <cstdio>
#include <mutex>
#include <set>
#include <string>

#include "keeper_link.h"

namespace {

constexpr const char* box_caption = "inpout32.dll";

BOOL CALLBACK is_visible_window_of_this_process(HWND window, LPARAM found)
{
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    if (process == GetCurrentProcessId() && IsWindowVisible(window)) {
        *reinterpret_cast<bool*>(found) = true;
        return FALSE;
    }
    return TRUE;
}

bool has_visible_window()
{
    bool found = false;
    EnumWindows(is_visible_window_of_this_process, reinterpret_cast<LPARAM>(&found));
    return found;
}

DWORD WINAPI show_box(LPVOID text)
{
    auto* message = static_cast<std::string*>(text);
    MessageBoxA(nullptr, message->c_str(), box_caption, MB_OK | MB_ICONWARNING | MB_SETFOREGROUND);
    delete message;
    return 0;
}

// Each cause once, on standard error (never standard output, which is the
// program's). And in a message box, since a program without a console
// shows no standard error: while the program shows a window, from a thread
// of its own, so the access returns at once and the box's wait cannot run
// the program's own handlers in the middle of a press; without a window
// (zelk_ctrl's profile mode) in the access itself, since the program may
// end right after it and take a box of another thread with it. A box there
// comes only with a byte that was not written, so it holds no line low.
// While the library is let go of, standard error alone: no box under the
// loader's lock.
void tell(const zelk::usb::said& words, bool boxes_allowed = true)
{
    static std::mutex lock;
    static std::set<std::string> told;
    for (const std::string& text : words) {
        {
            const std::lock_guard hold(lock);
            if (!told.insert(text).second)
                continue;
        }
        std::fprintf(stderr, "inpout32: %s\n", text.c_str());
        std::fflush(stderr);
        if (!boxes_allowed)
            continue;
        if (!has_visible_window()) {
            MessageBoxA(nullptr, text.c_str(), box_caption, MB_OK | MB_ICONWARNING | MB_SETFOREGROUND);
            continue;
        }
        auto* message = new std::string(text);
        if (HANDLE thread = CreateThread(nullptr, 0, show_box, message, 0, nullptr))
            CloseHandle(thread);
        else
            delete message;
    }
}

// Notes never in a box: they come with bytes that were written.
void tell(const zelk::usb::access_said& out, bool boxes_allowed = true)
{
    tell(out.notes, false);
    tell(out.words, boxes_allowed);
}

}  // namespace

// The entry points of every inpout32.dll: the standard Windows calling
// convention, exported under their plain names (inpout32.def.in).

extern "C" short WINAPI Inp32(short address)
{
    try {
        zelk::usb::access_said out;
        const std::uint8_t pins = zelk::usb::keeper_read(static_cast<std::uint16_t>(address), out);
        tell(out);
        return pins;
    } catch (...) {  // out of memory: an idle port
        return 0xff;
    }
}

extern "C" void WINAPI Out32(short address, short data)
{
    try {
        zelk::usb::access_said out;
        zelk::usb::keeper_write(static_cast<std::uint16_t>(address), static_cast<std::uint8_t>(data), out);
        tell(out);
    } catch (...) {  // out of memory: the byte is lost, the program goes on
    }
}

// The library let go of (FreeLibrary: `reserved` empty) or the process
// ending normally: every line high, the chip closed, the keeper ended.
extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID reserved)
{
    if (reason == DLL_PROCESS_DETACH) {
        try {
            zelk::usb::access_said out;
            zelk::usb::keeper_let_go(reserved != nullptr, out);
            tell(out, false);
        } catch (...) {
        }
    }
    return TRUE;
}
