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

namespace {

class event {
public:
    event() : handle_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}
    ~event()
    {
        if (handle_ != nullptr)
            CloseHandle(handle_);
    }
    event(const event&) = delete;
    event& operator=(const event&) = delete;
    HANDLE get() const { return handle_; }

private:
    HANDLE handle_;
};

// One overlapped read: the bytes it took (0: the pipe broke), or none
// and `timed_out` when nothing came by `deadline`.
DWORD read_some_by(HANDLE pipe, char* bytes, DWORD length, ULONGLONG deadline, bool& timed_out)
{
    const event done;
    if (done.get() == nullptr)
        return 0;
    OVERLAPPED reading{};
    reading.hEvent = done.get();
    DWORD got = 0;
    if (ReadFile(pipe, bytes, length, &got, &reading))
        return got;
    if (GetLastError() != ERROR_IO_PENDING)
        return 0;
    const ULONGLONG now = GetTickCount64();
    const DWORD wait = now < deadline ? static_cast<DWORD>(deadline - now) : 0;
    if (WaitForSingleObject(done.get(), wait) != WAIT_OBJECT_0) {
        CancelIoEx(pipe, &reading);
        // The read's end, cancelled or not: bytes it took in the meantime
        // are the message's, and the buffer must outlive the read.
        if (!GetOverlappedResult(pipe, &reading, &got, TRUE) || got == 0) {
            timed_out = true;
            return 0;
        }
        return got;
    }
    return GetOverlappedResult(pipe, &reading, &got, FALSE) ? got : 0;
}

}  // namespace

read_outcome read_all_by(HANDLE pipe, void* buffer, DWORD length, ULONGLONG deadline)
{
    auto* bytes = static_cast<char*>(buffer);
    while (length > 0) {
        bool timed_out = false;
        const DWORD got = read_some_by(pipe, bytes, length, deadline, timed_out);
        if (timed_out)
            return read_outcome::timed_out;
        if (got == 0)
            return read_outcome::broken;
        bytes += got;
        length -= got;
    }
    return read_outcome::whole;
}

}  // namespace zelk::usb
