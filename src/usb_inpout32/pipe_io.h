// Whole messages over the anonymous pipes between the USB port library and
// its chip keeper: a pipe may hand over fewer bytes than asked.
#pragma once

#include <windows.h>

namespace zelk::usb {

// False when the pipe broke (its other end closed) before all `length` bytes passed.
bool read_all(HANDLE pipe, void* buffer, DWORD length);
bool write_all(HANDLE pipe, const void* buffer, DWORD length);

}  // namespace zelk::usb
