// Whole messages over the pipes between the USB port library and its chip
// keeper: a pipe may hand over fewer bytes than asked.
#pragma once

#include <windows.h>

namespace zelk::usb {

// False when the pipe broke (its other end closed) before all `length` bytes passed.
bool read_all(HANDLE pipe, void* buffer, DWORD length);
bool write_all(HANDLE pipe, const void* buffer, DWORD length);

enum class read_outcome { whole, broken, timed_out };

// read_all on a pipe end opened for overlapped reads, given up at
// `deadline` (GetTickCount64): a writer that stopped cannot hold the reader.
read_outcome read_all_by(HANDLE pipe, void* buffer, DWORD length, ULONGLONG deadline);

}  // namespace zelk::usb
