// The few functions of FTDI's D2XX library (ftd2xx.dll, installed with the
// chip's Windows driver) that this port library calls, declared from the
// library's published programming interface: every function takes the
// standard Windows calling convention and answers a status, FT_OK on success.
// The library is loaded at run time (d2xx_library in chip_port.cpp), so these
// are pointer types only, and the stand-in of the tests (sim/ftd2xx) defines
// the same functions from this header.
#pragma once

#include <windows.h>

#include <cstddef>

namespace d2xx {

using handle = void*;
using status = ULONG;

// The status codes, as the interface numbers them.
inline constexpr status ok = 0;
inline constexpr status invalid_handle = 1;
inline constexpr status device_not_found = 2;
inline constexpr status device_not_opened = 3;
inline constexpr status io_error = 4;
inline constexpr status insufficient_resources = 5;
inline constexpr status invalid_parameter = 6;
inline constexpr status other_error = 18;

// FT_OpenEx's first argument is a serial number when this flag is given,
// and the location itself (the number, not a pointer to it) with the other.
inline constexpr DWORD open_by_serial_number = 1;
inline constexpr DWORD open_by_location = 4;
// A device-list entry's flags: the chip is open (in another program, or
// in this one); the driver then tells nothing else of it.
inline constexpr DWORD flag_opened = 1;

// FT_SetBitMode's modes.
inline constexpr UCHAR mode_reset = 0x00;
inline constexpr UCHAR mode_asynchronous_bit_bang = 0x01;

// The buffers FT_GetDeviceInfoDetail fills: a serial number of up to 16
// characters, a description of up to 64, each with its terminating zero.
inline constexpr std::size_t serial_buffer = 16;
inline constexpr std::size_t description_buffer = 64;

using create_device_info_list_function = status(WINAPI*)(LPDWORD count);
using get_device_info_detail_function = status(WINAPI*)(DWORD index, LPDWORD flags, LPDWORD type, LPDWORD id,
                                                        LPDWORD location, LPVOID serial, LPVOID description,
                                                        handle* opened);
using open_function = status(WINAPI*)(int index, handle* opened);
using open_ex_function = status(WINAPI*)(PVOID argument, DWORD flags, handle* opened);
using close_function = status(WINAPI*)(handle chip);
using reset_device_function = status(WINAPI*)(handle chip);
using set_bit_mode_function = status(WINAPI*)(handle chip, UCHAR mask, UCHAR mode);
using get_bit_mode_function = status(WINAPI*)(handle chip, PUCHAR pins);
using write_function = status(WINAPI*)(handle chip, LPVOID buffer, DWORD length, LPDWORD written);
// A write that the chip has not taken within `write_ms` ends with FT_OK
// and fewer bytes written than asked; 0 is no time-out at all.
using set_timeouts_function = status(WINAPI*)(handle chip, ULONG read_ms, ULONG write_ms);

// An entry's ID holds the vendor in its high word, the product in its low.
constexpr WORD vendor_of(DWORD id) { return static_cast<WORD>(id >> 16); }
constexpr WORD product_of(DWORD id) { return static_cast<WORD>(id & 0xffff); }

// The status's name as the interface gives it, for messages.
inline const char* status_name(status code)
{
    static const char* const names[] = {
        "FT_OK", "FT_INVALID_HANDLE", "FT_DEVICE_NOT_FOUND", "FT_DEVICE_NOT_OPENED", "FT_IO_ERROR",
        "FT_INSUFFICIENT_RESOURCES", "FT_INVALID_PARAMETER", "FT_INVALID_BAUD_RATE",
        "FT_DEVICE_NOT_OPENED_FOR_ERASE", "FT_DEVICE_NOT_OPENED_FOR_WRITE", "FT_FAILED_TO_WRITE_DEVICE",
        "FT_EEPROM_READ_FAILED", "FT_EEPROM_WRITE_FAILED", "FT_EEPROM_ERASE_FAILED", "FT_EEPROM_NOT_PRESENT",
        "FT_EEPROM_NOT_PROGRAMMED", "FT_INVALID_ARGS", "FT_NOT_SUPPORTED", "FT_OTHER_ERROR",
        "FT_DEVICE_LIST_NOT_READY"};
    return code < sizeof names / sizeof names[0] ? names[code] : "an unknown status";
}

}  // namespace d2xx
