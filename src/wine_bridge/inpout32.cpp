// inpout32.dll for Wine: a builtin library (a Linux shared object that Wine
// presents to Windows programs under this name) whose Inp32 and Out32 reach
// a real parallel port through the kernel's ppdev device. Nothing here may end
// the program: every failure becomes a line on standard error (once) and a
// read of 0xff.
#include <windows.h>

#include "port_registers.h"

namespace {

zelk::port_registers registers;

// Windows programs pass 16-bit I/O addresses; a signed short above 0x7fff
// arrives negative.
unsigned io_address(short address)
{
    return static_cast<unsigned short>(address);
}

}  // namespace

extern "C" short WINAPI Inp32(short address)
{
    try {
        return registers.read(io_address(address));
    } catch (...) {  // out of memory: an idle bus
        return 0xff;
    }
}

extern "C" void WINAPI Out32(short address, short data)
{
    try {
        registers.write(io_address(address), static_cast<std::uint8_t>(data));
    } catch (...) {  // out of memory: the write is lost, the program goes on
    }
}

// Wine calls this when the program frees the library and when the process
// ends: the ports are released and closed then (the kernel would do it at
// the very end anyway).
extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID)
{
    if (reason == DLL_PROCESS_DETACH)
        registers.release_all();
    return TRUE;
}
