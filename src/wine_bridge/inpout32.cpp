// inpout32.dll for Wine: a builtin library (a Linux shared object that Wine
// presents to Windows programs under this name) whose Inp32 and Out32 reach
// a real parallel port through a port keeper, a native process that owns
// the port outside Wine (keeper_client.h, port_keeper.cpp). Nothing here may
// end the program: every failure becomes a message (once per cause) and a
// read of 0xff. The accesses show in Wine's debug channel "inpout32"
// (WINEDEBUG=+inpout32).
#include <windows.h>

#include <wine/debug.h>

#include <cstdio>
#include <mutex>
#include <set>
#include <string>

#include "keeper_client.h"

WINE_DEFAULT_DEBUG_CHANNEL(inpout32);

namespace {

zelk::keeper_client keeper;

// Windows programs pass 16-bit I/O addresses; a signed short above 0x7fff
// arrives negative (PCIe cards sit at 0xd010 and the like).
std::uint16_t io_address(short address)
{
    return static_cast<std::uint16_t>(address);
}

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
    MessageBoxA(nullptr, message->c_str(), "inpout32.dll", MB_OK | MB_ICONWARNING | MB_SETFOREGROUND);
    delete message;
    return 0;
}

// Each cause once: on standard error (never standard output, which is the
// program's), and in a message box when the program shows a window, from a
// thread of its own so the program's access returns at once and the box's
// wait cannot run the program's own handlers in the middle of a press.
void report(const zelk::keeper::reply& reply)
{
    static std::mutex lock;
    static std::set<std::string> told;
    const std::string message = reply.message;
    {
        const std::lock_guard hold(lock);
        if (!told.insert(message).second)
            return;
    }
    std::fprintf(stderr, "inpout32: %s\n", message.c_str());
    std::fflush(stderr);
    if (!has_visible_window())
        return;
    auto* text = new std::string(message);
    if (HANDLE thread = CreateThread(nullptr, 0, show_box, text, 0, nullptr))
        CloseHandle(thread);
    else
        delete text;
}

}  // namespace

extern "C" short WINAPI Inp32(short address)
{
    try {
        const zelk::keeper::reply reply = keeper.read(io_address(address));
        WINE_TRACE("(0x%04x) -> 0x%02x\n", io_address(address), reply.value);
        if (reply.why != zelk::keeper::failure::none)
            report(reply);
        return reply.value;
    } catch (...) {  // out of memory: an idle bus
        return 0xff;
    }
}

extern "C" void WINAPI Out32(short address, short data)
{
    try {
        WINE_TRACE("(0x%04x, 0x%02x)\n", io_address(address), static_cast<std::uint8_t>(data));
        const zelk::keeper::reply reply = keeper.write(io_address(address), static_cast<std::uint8_t>(data));
        if (reply.why != zelk::keeper::failure::none)
            report(reply);
    } catch (...) {  // out of memory: the write is lost, the program goes on
    }
}

// When the program frees the library, its connection to the keeper closes,
// which gives the ports back (lines high). When the process ends
// (`reserved` set) nothing is done here: another thread may have been
// stopped holding the lock, and the kernel closes the connection anyway.
extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID reserved)
{
    if (reason == DLL_PROCESS_DETACH && reserved == nullptr)
        keeper.close_connection();
    return TRUE;
}
