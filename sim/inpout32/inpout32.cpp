// zelk_ctrl port SIMULATOR - a stand-in inpout32.dll that writes nothing to hardware.
//
// It exists so that zelk_ctrl can be tried and tested on machines without a
// parallel port (and under Wine, which has no port driver at all). It is never
// shipped as a driver and must never be mistaken for one: it touches no I/O
// port, loads no kernel driver and needs no privilege.
//
// What it does instead:
//   - Out32 remembers the low byte per 16-bit address and, when the environment
//     variable ZELK_PORT_TRACE names a file, appends one line per call to it:
//         <unix seconds with 6 decimals> Out32 0x<address, 4 hex> 0x<byte, 2 hex>\n
//     The file is opened, appended and closed within the call, so the line is
//     on disk when Out32 returns and the caller's timing starts after it.
//   - Inp32 returns the last byte written to that address, or 0xff for an
//     address never written (all data lines high, as an idle port reads).
//
// Built with ZELK_SIM_NO_OUT32 (or ZELK_SIM_NO_INP32) it lacks that entry point
// altogether, so tests can check how the program reacts to such a library.
//
// When ZELK_PORT_EVENTS names a file, it also notes how it was unloaded, one
// line each: "released" when the program freed it with FreeLibrary, "process
// exit" when the process ended with the library still loaded. Tests use it to
// check that the program gives the library back when it is done with it.

#include <windows.h>

#include <cstdio>
#include <cstring>

namespace {

// One byte per possible 16-bit port address, stored inverted so that the
// zero-filled start state reads as 0xff without a 64 KiB initialised table.
unsigned char inverted_port_bytes[65536];
SRWLOCK port_lock = SRWLOCK_INIT;

// Appends `text` to the file named by the environment variable, if it is set.
// FILE_APPEND_DATA makes each write land at the end even when several
// processes share one file.
void append_to_named_file(const wchar_t* variable, const char* text, DWORD length)
{
    wchar_t path[MAX_PATH * 2];
    DWORD n = GetEnvironmentVariableW(variable, path, sizeof path / sizeof path[0]);
    if (n == 0 || n >= sizeof path / sizeof path[0])
        return;
    HANDLE file = CreateFileW(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return;
    DWORD written = 0;
    WriteFile(file, text, length, &written, nullptr);
    CloseHandle(file);
}

#ifndef ZELK_SIM_NO_OUT32

using precise_time_fn = void(WINAPI*)(LPFILETIME);

// GetSystemTimePreciseAsFileTime gives microseconds comparable with the host's
// clock; Windows 7 lacks it, so fall back to the coarse clock there.
void read_system_time(FILETIME* ft)
{
    static precise_time_fn precise = [] {
        HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
        return kernel ? reinterpret_cast<precise_time_fn>(reinterpret_cast<void*>(
                            GetProcAddress(kernel, "GetSystemTimePreciseAsFileTime")))
                      : nullptr;
    }();
    if (precise)
        precise(ft);
    else
        GetSystemTimeAsFileTime(ft);
}

void append_trace_line(unsigned address, unsigned byte)
{
    FILETIME ft;
    read_system_time(&ft);
    // FILETIME counts 100 ns steps since 1601-01-01; the Unix epoch is 11644473600 s later.
    unsigned long long ticks = (static_cast<unsigned long long>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
    ticks -= 116444736000000000ULL;
    unsigned long long seconds = ticks / 10000000ULL;
    unsigned long long micros = (ticks % 10000000ULL) / 10ULL;

    char line[80];
    int len = std::snprintf(line, sizeof line, "%llu.%06llu Out32 0x%04x 0x%02x\n", seconds, micros, address, byte);
    if (len > 0)
        append_to_named_file(L"ZELK_PORT_TRACE", line, static_cast<DWORD>(len));
}

#endif

} // namespace

// Exported by name through the module definition file (plain names on i686
// too, not the decorated Out32@8), with the standard Windows calling form.
extern "C" {

// Windows tells a detach by FreeLibrary (no reserved pointer) from one at the
// end of the process.
BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID reserved)
{
    if (reason == DLL_PROCESS_DETACH) {
        const char* how = reserved == nullptr ? "released\n" : "process exit\n";
        append_to_named_file(L"ZELK_PORT_EVENTS", how, static_cast<DWORD>(std::strlen(how)));
    }
    return TRUE;
}

#ifndef ZELK_SIM_NO_INP32
short __stdcall Inp32(short address)
{
    AcquireSRWLockShared(&port_lock);
    short value = static_cast<unsigned char>(~inverted_port_bytes[static_cast<unsigned short>(address)]);
    ReleaseSRWLockShared(&port_lock);
    return value;
}
#endif

#ifndef ZELK_SIM_NO_OUT32
void __stdcall Out32(short address, short data)
{
    unsigned port = static_cast<unsigned short>(address);
    unsigned byte = static_cast<unsigned char>(data);
    AcquireSRWLockExclusive(&port_lock);
    inverted_port_bytes[port] = static_cast<unsigned char>(~byte);
    append_trace_line(port, byte);
    ReleaseSRWLockExclusive(&port_lock);
}
#endif

} // extern "C"
