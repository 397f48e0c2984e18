// inpout32.dll for Wine: a builtin library (a Linux shared object that Wine
// presents to Windows programs under this name) whose Inp32 and Out32 reach
// a real parallel port through a port keeper, a native process that owns
// the port outside Wine (keeper_client.h, port_keeper.cpp). Nothing here may
// end the program: every failure becomes a message (once per cause, a
// dropped press every time on standard error) and a read of 0xff. Ctrl+Z
// during a hold waits for the release (held_stop.h). The accesses show in
// Wine's debug channel "inpout32" (WINEDEBUG=+inpout32).
#include <windows.h>

#include <wine/debug.h>

#include <string>

#include "said_once.h"
#include "held_stop.h"
#include "keeper_client.h"

WINE_DEFAULT_DEBUG_CHANNEL(inpout32);

namespace {

// A failure's words (said_once.h): each text once, in a box only while the
// program shows a window (zelk_ctrl's profile mode ends at once and has
// only its standard error); a dropped press on standard error every time,
// so a user who clicked three times on a busy port reads three lines.
void report(const zelk::keeper::reply& reply)
{
    const std::string text = reply.message;
    if (!zelk::said_once::say(text, zelk::said_once::box::with_a_window) && reply.dropped_press)
        zelk::said_once::on_standard_error(text);
}

void notice(const std::string& text)
{
    zelk::said_once::say(text, zelk::said_once::box::with_a_window);
}

zelk::keeper_client keeper(notice);

// Windows programs pass 16-bit I/O addresses; a signed short above 0x7fff
// arrives negative (PCIe cards sit at 0xd010 and the like).
std::uint16_t io_address(short address)
{
    return static_cast<std::uint16_t>(address);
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
        zelk::held_stop::lines_low(reply.line_low);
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
    if (reason == DLL_PROCESS_DETACH && reserved == nullptr) {
        keeper.close_connection();
        zelk::held_stop::lines_low(false);
    }
    return TRUE;
}
