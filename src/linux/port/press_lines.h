// The eight lines a press drives: the parallel port's data register or the
// pins of a USB bit-bang chip. The press, the guardian and the fault
// handlers see only this.
#pragma once

#include <cstdint>
#include <string>

#include "raw_release.h"

namespace zelk {

class press_lines {
public:
    virtual ~press_lines() = default;
    // 0 when the byte reached the lines, else the errno of the refusal.
    virtual int write_data(std::uint8_t data) noexcept = 0;
    // 255, retried for a while as release_lines does; 0 or the errno.
    virtual int release() noexcept = 0;
    // The descriptor a guardian or a fault handler writes the release to,
    // with raw_writer(), once this process can no longer be trusted.
    virtual int descriptor() const noexcept = 0;
    virtual raw_line_writer raw_writer() const noexcept = 0;
    // "the parallel port parport0 at 0x278", "the USB chip s:0x0403:...", for messages.
    virtual std::string description() const = 0;
    // Why `data` must not be written: it pulls low a line these lines do
    // not have (a chip with four data lines), for the user; empty when it
    // may. Asked before a press, so that none is said to be done that
    // reaches no pin.
    virtual std::string refusal_of(std::uint8_t data) const = 0;
};

}  // namespace zelk
