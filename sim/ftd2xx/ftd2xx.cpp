// A stand-in ftd2xx.dll for the tests of the USB port library
// (src/usb_inpout32): FTDI chips in bit-bang mode, simulated. It touches no
// hardware, and is never shipped.
//
// The chips present come from ZELK_TEST_FTDI_CHIPS, chips separated by ';':
//     VENDOR:PRODUCT:SERIAL[,busy][,unplug=N][,replug=MS][,loc=HEX]
//                          [,refuse=N[+][:zero][:slow]][,stall=N[:once]][,late=N:MS][,desc=TEXT]
// e.g. 0x0403:0x6001:A1;0x0403:0x6015:B2,busy. An empty SERIAL is a chip
// without one; chips may share a serial. busy: open in another program
// (FT_OpenEx and FT_Open answer FT_DEVICE_NOT_OPENED; the list hides
// everything but the opened flag). unplug=N: the chip is unplugged just
// before its N-th FT_Write call (which fails, as does every later call on
// the handle); replug=MS: it is plugged in again MS milliseconds later, a
// new chip in its reset state. loc: its location on the bus (default
// 0x1101 + its position). refuse=N: its N-th FT_Write call (counted over
// the chip's life) is refused with FT_IO_ERROR, or with N+ that one and
// every later one; with :zero, answered FT_OK with nothing written
// instead; with :slow, each refusal takes 30 ms (longer than the whole
// span the library keeps trying a release for). stall=N: from its N-th FT_Write call on, the chip takes
// nothing: the call waits for the write time-out FT_SetTimeouts set (for
// ever without one: 10 minutes here) and answers FT_OK, nothing written;
// with :once only the N-th call does, and the chip takes the later ones.
// late=N:MS: its N-th FT_Write call takes the byte MS milliseconds late
// (a chip busy on its bus): the pins change as the call returns.
// desc=TEXT: the product description the list gives (as "FT230X Basic
// UART", up to 63 characters; default "stand-in FT232R").
//
// Every call and every state of the pins goes to the file named by
// ZELK_TEST_FTDI_TRACE, one line each, with the port simulator's times:
//     <unix seconds, 6 decimals> <serial or #position> <event>
// The chip is its serial, or #position without one or when an earlier
// chip has the same serial (SERIAL#position).
// events: open, open refused <status>, reset, mode 0x<mode> mask 0x<mask>,
// timeouts <read ms> <write ms>, write 0x<byte> (refused <status>,
// timed out), read 0x<pins>, close, unplugged,
// replugged, and "pins 0x<byte>" after each call that may change them: what
// a device on the lines sees. Plus "- detach released|process exit" when
// the stand-in itself is let go of.
//
// The chips' hardware state (latch, mask, mode) is kept in the file
// ZELK_TEST_FTDI_TRACE names plus ".state", so that it outlives the process
// that loaded the stand-in, as a chip outlives a program that was killed.
//
// The pins: in reset mode the chip is a UART at rest, every line high. In
// asynchronous bit-bang mode a pin is the output latch's bit where the mask
// makes it an output, high (pulled up) where it is an input. The latch
// holds 0 when the chip is plugged in and after FT_ResetDevice; the reset
// leaves the mode and mask as they were, the worst a real chip could do.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "d2xx.h"

namespace {

struct chip {
    std::string serial;
    DWORD id = 0;  // vendor << 16 | product
    bool busy = false;
    int unplug_before_write = 0;  // 0: never
    int replug_after_ms = -1;     // -1: never
    DWORD location = 0;
    int refuse_from = 0;          // 0: never
    bool refuse_on = false;       // every write from refuse_from on
    bool refuse_with_zero = false;
    bool refuse_slowly = false;
    int stall_from = 0;           // 0: never
    std::string description = "stand-in FT232R";
    bool stall_once = false;      // the stall_from-th call alone
    int late_write = 0;           // 0: never
    int late_ms = 0;
    ULONG write_timeout_ms = 0;   // 0: none
    // simulated hardware
    bool open = false;
    bool plugged = true;
    ULONGLONG unplugged_at = 0;
    int writes = 0;
    unsigned char latch = 0;
    unsigned char mask = 0;
    unsigned char mode = d2xx::mode_reset;
    std::string label;
};

std::vector<chip> chips;
bool configured = false;
CRITICAL_SECTION lock;

void read_system_time(FILETIME* ft)
{
    using precise_time_fn = void(WINAPI*)(LPFILETIME);
    static precise_time_fn precise = [] {
        HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
        return kernel ? reinterpret_cast<precise_time_fn>(
                            reinterpret_cast<void (*)()>(GetProcAddress(kernel, "GetSystemTimePreciseAsFileTime")))
                      : nullptr;
    }();
    if (precise)
        precise(ft);
    else
        GetSystemTimeAsFileTime(ft);
}

// The file ZELK_TEST_FTDI_TRACE names; empty without one.
std::wstring trace_path()
{
    wchar_t path[MAX_PATH * 2];
    DWORD n = GetEnvironmentVariableW(L"ZELK_TEST_FTDI_TRACE", path, sizeof path / sizeof path[0]);
    if (n == 0 || n >= sizeof path / sizeof path[0])
        return {};
    return path;
}

// Writes `text` into the file, which the tests may read at any time:
// `access` and `disposition` say whether it is appended or replaces it.
void write_file(const std::wstring& path, const std::string& text, DWORD access, DWORD disposition)
{
    HANDLE file = CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return;
    DWORD written = 0;
    WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    CloseHandle(file);
}

// `at`: the moment of the event when it is not now (a write's pins change
// as it is called, not after the lines traced before them).
void trace(const std::string& who, const std::string& event, const FILETIME* at = nullptr)
{
    const std::wstring path = trace_path();
    if (path.empty())
        return;
    FILETIME ft;
    if (at)
        ft = *at;
    else
        read_system_time(&ft);
    unsigned long long ticks = (static_cast<unsigned long long>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
    ticks -= 116444736000000000ULL;
    char stamp[40];
    std::snprintf(stamp, sizeof stamp, "%llu.%06llu ", ticks / 10000000ULL, (ticks % 10000000ULL) / 10ULL);
    write_file(path, stamp + who + " " + event + "\n", FILE_APPEND_DATA, OPEN_ALWAYS);
}

std::string hex(unsigned value)
{
    char text[8];
    std::snprintf(text, sizeof text, "0x%02x", value);
    return text;
}

unsigned char pins_of(const chip& c)
{
    if (c.mode == d2xx::mode_reset)
        return 0xff;
    return static_cast<unsigned char>((c.latch & c.mask) | ~c.mask);
}

std::wstring state_path()
{
    const std::wstring trace = trace_path();
    return trace.empty() ? trace : trace + L".state";
}

// One line per chip: "latch mask mode", in hexadecimal.
void save_state()
{
    const std::wstring path = state_path();
    if (path.empty())
        return;
    std::string text;
    for (const chip& c : chips) {
        char line[32];
        std::snprintf(line, sizeof line, "%02x %02x %02x\n", c.latch, c.mask, c.mode);
        text += line;
    }
    write_file(path, text, GENERIC_WRITE, CREATE_ALWAYS);
}

void load_state()
{
    const std::wstring path = state_path();
    if (path.empty())
        return;
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return;
    char text[4096] = {};
    DWORD got = 0;
    ReadFile(file, text, sizeof text - 1, &got, nullptr);
    CloseHandle(file);
    const char* at = text;
    for (chip& c : chips) {
        unsigned latch = 0, mask = 0, mode = 0;
        int used = 0;
        if (std::sscanf(at, "%x %x %x\n%n", &latch, &mask, &mode, &used) != 3)
            break;
        c.latch = static_cast<unsigned char>(latch);
        c.mask = static_cast<unsigned char>(mask);
        c.mode = static_cast<unsigned char>(mode);
        at += used;
    }
}

void trace_pins(const chip& c, const FILETIME* at = nullptr)
{
    save_state();
    trace(c.label, "pins " + hex(pins_of(c)), at);
}

// "VENDOR:PRODUCT:SERIAL[,option]..." per chip, ';' between chips.
void configure()
{
    if (configured)
        return;
    configured = true;
    char text[4096];
    DWORD n = GetEnvironmentVariableA("ZELK_TEST_FTDI_CHIPS", text, sizeof text);
    if (n == 0 || n >= sizeof text)
        return;
    std::string all(text);
    std::size_t start = 0;
    while (start <= all.size()) {
        std::size_t end = all.find(';', start);
        if (end == std::string::npos)
            end = all.size();
        std::string item = all.substr(start, end - start);
        start = end + 1;
        if (item.empty())
            continue;
        std::vector<std::string> parts;
        std::size_t from = 0;
        for (;;) {
            std::size_t comma = item.find(',', from);
            parts.push_back(item.substr(from, comma == std::string::npos ? std::string::npos : comma - from));
            if (comma == std::string::npos)
                break;
            from = comma + 1;
        }
        chip c;
        const std::string& name = parts[0];
        std::size_t first = name.find(':'), second = name.find(':', first + 1);
        if (first == std::string::npos || second == std::string::npos)
            continue;
        unsigned long vendor = std::strtoul(name.substr(0, first).c_str(), nullptr, 16);
        unsigned long product = std::strtoul(name.substr(first + 1, second - first - 1).c_str(), nullptr, 16);
        c.id = static_cast<DWORD>(vendor << 16 | product);
        c.serial = name.substr(second + 1);
        for (std::size_t i = 1; i < parts.size(); ++i) {
            if (parts[i] == "busy")
                c.busy = true;
            else if (parts[i].rfind("unplug=", 0) == 0)
                c.unplug_before_write = std::atoi(parts[i].c_str() + 7);
            else if (parts[i].rfind("replug=", 0) == 0)
                c.replug_after_ms = std::atoi(parts[i].c_str() + 7);
            else if (parts[i].rfind("loc=", 0) == 0)
                c.location = static_cast<DWORD>(std::strtoul(parts[i].c_str() + 4, nullptr, 16));
            else if (parts[i].rfind("refuse=", 0) == 0) {
                char* rest = nullptr;
                c.refuse_from = static_cast<int>(std::strtol(parts[i].c_str() + 7, &rest, 10));
                c.refuse_on = *rest == '+';
                c.refuse_with_zero = std::strstr(rest, ":zero") != nullptr;
                c.refuse_slowly = std::strstr(rest, ":slow") != nullptr;
            } else if (parts[i].rfind("stall=", 0) == 0) {
                c.stall_from = std::atoi(parts[i].c_str() + 6);
                c.stall_once = parts[i].find(":once") != std::string::npos;
            } else if (parts[i].rfind("late=", 0) == 0) {
                const std::size_t colon = parts[i].find(':');
                c.late_write = std::atoi(parts[i].c_str() + 5);
                c.late_ms = colon == std::string::npos ? 0 : std::atoi(parts[i].c_str() + colon + 1);
            } else if (parts[i].rfind("desc=", 0) == 0) {
                c.description = parts[i].substr(5, d2xx::description_buffer - 1);
            }
        }
        if (c.location == 0)
            c.location = 0x1101 + static_cast<DWORD>(chips.size());
        char position[16];
        std::snprintf(position, sizeof position, "#%u", static_cast<unsigned>(chips.size()));
        c.label = c.serial;
        for (const chip& earlier : chips)
            if (!c.serial.empty() && earlier.serial == c.serial)
                c.label = c.serial + position;
        if (c.label.empty())
            c.label = position;
        chips.push_back(c);
    }
    load_state();
}

// A chip unplugged for its replug time is plugged in again, as new.
void refresh(chip& c)
{
    if (!c.plugged && c.replug_after_ms >= 0 && GetTickCount64() - c.unplugged_at >= ULONGLONG(c.replug_after_ms)) {
        c.plugged = true;
        c.open = false;
        c.latch = 0;
        c.mask = 0;
        c.mode = d2xx::mode_reset;
        c.unplug_before_write = 0;
        trace(c.label, "replugged");
        trace_pins(c);
    }
}

// The handle is the chip's position plus one: the chip it was made for,
// open or not; nullptr for a handle no chip ever had.
chip* chip_at(d2xx::handle h)
{
    std::size_t position = reinterpret_cast<std::size_t>(h);
    return position >= 1 && position <= chips.size() ? &chips[position - 1] : nullptr;
}

// The open chip a handle reaches: a handle of an unplugged chip, or one
// opened before it was replugged, reaches nothing.
chip* chip_of(d2xx::handle h)
{
    chip* c = chip_at(h);
    if (!c)
        return nullptr;
    refresh(*c);
    return c->plugged && c->open ? c : nullptr;
}

std::vector<chip*> present()
{
    std::vector<chip*> list;
    for (chip& c : chips) {
        refresh(c);
        if (c.plugged)
            list.push_back(&c);
    }
    return list;
}

struct guard {
    explicit guard(bool enter = true)
    {
        if (enter)
            EnterCriticalSection(&lock);
        configure();
    }
    ~guard() { LeaveCriticalSection(&lock); }
};

d2xx::status open_chip(chip* c, d2xx::handle* opened)
{
    if (opened)
        *opened = nullptr;
    if (c == nullptr)
        return d2xx::device_not_found;
    if (c->busy || c->open) {
        trace(c->label, "open refused FT_DEVICE_NOT_OPENED");
        return d2xx::device_not_opened;
    }
    c->open = true;
    *opened = reinterpret_cast<d2xx::handle>(static_cast<std::size_t>(c - chips.data()) + 1);
    trace(c->label, "open");
    trace_pins(*c);
    return d2xx::ok;
}

// Opens the first chip present that `matches`; FT_DEVICE_NOT_FOUND without one.
template <class Matches>
d2xx::status open_first(Matches matches, d2xx::handle* opened)
{
    for (chip* c : present())
        if (matches(*c))
            return open_chip(c, opened);
    return open_chip(nullptr, opened);
}

// Runs the call `act` on the open chip the handle reaches, under the lock;
// FT_IO_ERROR for a handle that reaches none.
template <class Act>
d2xx::status on_open_chip(d2xx::handle h, Act act)
{
    guard g;
    chip* c = chip_of(h);
    if (!c)
        return d2xx::io_error;
    act(*c);
    return d2xx::ok;
}

}  // namespace

extern "C" {

BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID reserved)
{
    if (reason == DLL_PROCESS_ATTACH)
        InitializeCriticalSection(&lock);
    else if (reason == DLL_PROCESS_DETACH)
        trace("-", reserved == nullptr ? "detach released" : "detach process exit");
    return TRUE;
}

d2xx::status WINAPI FT_CreateDeviceInfoList(LPDWORD count)
{
    guard g;
    *count = static_cast<DWORD>(present().size());
    return d2xx::ok;
}

d2xx::status WINAPI FT_GetDeviceInfoDetail(DWORD index, LPDWORD flags, LPDWORD type, LPDWORD id, LPDWORD location,
                                           LPVOID serial, LPVOID description, d2xx::handle* opened)
{
    guard g;
    std::vector<chip*> list = present();
    if (index >= list.size())
        return d2xx::device_not_found;
    const chip& c = *list[index];
    const bool in_use = c.busy || c.open;
    *flags = in_use ? d2xx::flag_opened : 0;
    *type = 5;  // FT_DEVICE_232R
    *id = in_use ? 0 : c.id;
    *location = c.location;  // the driver tells where even a chip in use sits
    char* serial_text = static_cast<char*>(serial);
    std::memset(serial_text, 0, d2xx::serial_buffer);
    if (!in_use)
        std::strncpy(serial_text, c.serial.c_str(), d2xx::serial_buffer - 1);
    std::memset(description, 0, d2xx::description_buffer);
    if (!in_use)
        std::strcpy(static_cast<char*>(description), c.description.c_str());
    *opened = nullptr;
    return d2xx::ok;
}

d2xx::status WINAPI FT_Open(int index, d2xx::handle* opened)
{
    guard g;
    std::vector<chip*> list = present();
    return open_chip(index >= 0 && std::size_t(index) < list.size() ? list[index] : nullptr, opened);
}

d2xx::status WINAPI FT_OpenEx(PVOID argument, DWORD flags, d2xx::handle* opened)
{
    guard g;
    if (flags == d2xx::open_by_location) {
        const DWORD location = static_cast<DWORD>(reinterpret_cast<ULONG_PTR>(argument));
        return open_first([location](const chip& c) { return c.location == location; }, opened);
    }
    if (flags != d2xx::open_by_serial_number)
        return d2xx::invalid_parameter;
    const char* serial = static_cast<const char*>(argument);
    return open_first([serial](const chip& c) { return !c.serial.empty() && c.serial == serial; }, opened);
}

d2xx::status WINAPI FT_Close(d2xx::handle h)
{
    guard g;
    chip* c = chip_at(h);
    if (!c || !c->open)
        return d2xx::invalid_handle;
    c->open = false;
    trace(c->label, "close");
    return d2xx::ok;
}

d2xx::status WINAPI FT_ResetDevice(d2xx::handle h)
{
    return on_open_chip(h, [](chip& c) {
        c.latch = 0;
        trace(c.label, "reset");
        trace_pins(c);
    });
}

d2xx::status WINAPI FT_SetBitMode(d2xx::handle h, UCHAR mask, UCHAR mode)
{
    return on_open_chip(h, [mask, mode](chip& c) {
        c.mask = mask;
        c.mode = mode;
        trace(c.label, "mode " + hex(mode) + " mask " + hex(mask));
        trace_pins(c);
    });
}

d2xx::status WINAPI FT_SetTimeouts(d2xx::handle h, ULONG read_ms, ULONG write_ms)
{
    return on_open_chip(h, [read_ms, write_ms](chip& c) {
        c.write_timeout_ms = write_ms;
        trace(c.label, "timeouts " + std::to_string(read_ms) + " " + std::to_string(write_ms));
    });
}

d2xx::status WINAPI FT_GetBitMode(d2xx::handle h, PUCHAR pins)
{
    return on_open_chip(h, [pins](chip& c) {
        *pins = pins_of(c);
        trace(c.label, "read " + hex(*pins));
    });
}

// In bit-bang mode each byte written goes into the latch; the last is what
// stays on the pins. In reset mode bytes would go out as serial data: a
// start bit, a low line, which the trace shows as a low pin state.
d2xx::status WINAPI FT_Write(d2xx::handle h, LPVOID buffer, DWORD length, LPDWORD written)
{
    FILETIME called;
    read_system_time(&called);
    EnterCriticalSection(&lock);
    configure();
    *written = 0;
    chip* c = chip_of(h);
    const int call = c ? ++c->writes : 0;
    const unsigned char* bytes = static_cast<const unsigned char*>(buffer);
    if (c && c->stall_from > 0 && (call == c->stall_from || (!c->stall_once && call > c->stall_from))) {
        // Out of the lock, as a driver's wait is: the chip's other calls go on.
        const ULONG wait_ms = c->write_timeout_ms ? c->write_timeout_ms : 600000;
        const std::string label = c->label;
        LeaveCriticalSection(&lock);
        Sleep(wait_ms);
        for (DWORD i = 0; i < length; ++i)
            trace(label, "write " + hex(bytes[i]) + " timed out");
        return d2xx::ok;
    }
    if (c && c->late_write == call) {
        // Out of the lock, as a driver's wait is; the byte lands as the call returns.
        LeaveCriticalSection(&lock);
        Sleep(static_cast<DWORD>(c->late_ms));
        EnterCriticalSection(&lock);
        c = chip_of(h);
        read_system_time(&called);
    }
    guard g(false);
    if (c && c->refuse_from > 0 && (call == c->refuse_from || (c->refuse_on && call > c->refuse_from))) {
        if (c->refuse_slowly)
            Sleep(30);
        for (DWORD i = 0; i < length; ++i)
            trace(c->label, "write " + hex(bytes[i]) + (c->refuse_with_zero ? " refused 0 written" : " refused FT_IO_ERROR"));
        return c->refuse_with_zero ? d2xx::ok : d2xx::io_error;
    }
    if (c && c->unplug_before_write > 0 && call == c->unplug_before_write) {
        c->plugged = false;
        c->open = false;
        c->unplugged_at = GetTickCount64();
        trace(c->label, "unplugged");
        c = nullptr;
    }
    if (!c) {
        if (const chip* gone = chip_at(h))
            for (DWORD i = 0; i < length; ++i)
                trace(gone->label, "write " + hex(bytes[i]) + " refused FT_IO_ERROR");
        return d2xx::io_error;
    }
    for (DWORD i = 0; i < length; ++i) {
        trace(c->label, "write " + hex(bytes[i]), &called);
        if (c->mode == d2xx::mode_reset) {
            trace(c->label, "pins 0xfe", &called);  // the start bit on TXD
            trace_pins(*c);
        } else {
            c->latch = bytes[i];
            trace_pins(*c, &called);
        }
    }
    *written = length;
    return d2xx::ok;
}

}  // extern "C"
