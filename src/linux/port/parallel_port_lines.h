// The parallel port's data register as the lines a press drives.
#pragma once

#include "parallel_port.h"
#include "press_lines.h"

namespace zelk {

class parallel_port_lines final : public press_lines {
public:
    explicit parallel_port_lines(claimed_port& port) : port_(port) {}

    int write_data(std::uint8_t data) noexcept override { return port_.write_data(data); }
    int release() noexcept override { return release_data_lines(port_.descriptor()); }
    int descriptor() const noexcept override { return port_.descriptor(); }
    raw_line_writer raw_writer() const noexcept override { return write_port_data; }
    std::string description() const override { return "the parallel port " + port_.description(); }
    std::string refusal_of(std::uint8_t) const override { return {}; }  // a port has all eight

private:
    claimed_port& port_;
};

}  // namespace zelk
