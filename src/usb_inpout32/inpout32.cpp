// inpout32.dll for PCs without a parallel port: Out32 and Inp32 on the
// port's data register reach the eight pins of an FTDI USB bit-bang chip
// (chip_port.h), through the chip keeper, a process of its own that owns
// the chip (keeper_link.h). A program written for the parallel port,
// zelk_ctrl.exe among them, runs on it unchanged.
//
// Nothing here may end the program: every failure becomes a message, told
// once per cause, and a write that goes nowhere or a read of 0xff.
#include <windows.h>

#include <string>

#include "said_once.h"
#include "keeper_link.h"

namespace {

// Each cause once (said_once.h), a box even without a window. While the
// library is let go of, standard error alone: no box under the loader's lock.
void tell(const zelk::usb::said& words, bool boxes_allowed = true)
{
    for (const std::string& text : words)
        zelk::said_once::say(text, boxes_allowed ? zelk::said_once::box::always : zelk::said_once::box::never);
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
