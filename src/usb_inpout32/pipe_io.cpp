#include "pipe_io.h"

namespace zelk::usb {

bool read_all(HANDLE pipe, void* buffer, DWORD length)
{
    auto* bytes = static_cast<char*>(buffer);
    while (length > 0) {
        DWORD got = 0;
        if (!ReadFile(pipe, bytes, length, &got, nullptr) || got == 0)
            return false;
        bytes += got;
        length -= got;
    }
    return true;
}

bool write_all(HANDLE pipe, const void* buffer, DWORD length)
{
    const auto* bytes = static_cast<const char*>(buffer);
    while (length > 0) {
        DWORD put = 0;
        if (!WriteFile(pipe, bytes, length, &put, nullptr) || put == 0)
            return false;
        bytes += put;
        length -= put;
    }
    return true;
}

}  // namespace zelk::usb
