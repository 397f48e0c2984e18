// A file descriptor owned by one object: closed when it goes, handed on
// by moving. A descriptor the lines library and the Linux program keep past
// the call that opens it is held by one (or by the FILE or DIR made from
// it). The few opened, read and closed within a few lines of one function
// (a sysfs or /proc file, some in async-signal-safe code) and a device
// opened only to be handed at once to its owner are raw.
#pragma once

#include <unistd.h>

#include <utility>

namespace zelk {

class unique_descriptor {
public:
    unique_descriptor() noexcept = default;
    explicit unique_descriptor(int descriptor) noexcept : descriptor_(descriptor) {}
    ~unique_descriptor() { reset(); }
    unique_descriptor(unique_descriptor&& other) noexcept : descriptor_(other.take()) {}
    unique_descriptor& operator=(unique_descriptor&& other) noexcept
    {
        if (this != &other)
            reset(other.take());
        return *this;
    }
    unique_descriptor(const unique_descriptor&) = delete;
    unique_descriptor& operator=(const unique_descriptor&) = delete;

    int get() const noexcept { return descriptor_; }
    bool valid() const noexcept { return descriptor_ >= 0; }
    explicit operator bool() const noexcept { return valid(); }

    // Closes the descriptor held (if any) and holds `descriptor` instead.
    void reset(int descriptor = -1) noexcept
    {
        if (descriptor_ >= 0)
            close(descriptor_);
        descriptor_ = descriptor;
    }
    // Gives the descriptor up without closing it.
    int take() noexcept { return std::exchange(descriptor_, -1); }

private:
    int descriptor_ = -1;
};

}  // namespace zelk
