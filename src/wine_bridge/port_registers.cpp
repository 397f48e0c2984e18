#include "port_registers.h"

#include <cerrno>
#include <cstring>

#include "monotonic_time.h"

namespace zelk {
namespace {

constexpr unsigned data_offset = 0;
constexpr unsigned status_offset = 1;
constexpr unsigned control_offset = 2;
constexpr std::uint8_t all_high = 0xff;

keeper::failure failure_of(port_error::cause why)
{
    switch (why) {
    case port_error::cause::no_port:
        return keeper::failure::no_port;
    case port_error::cause::busy:
        return keeper::failure::busy;
    case port_error::cause::refused:
        break;
    }
    return keeper::failure::refused;
}

}  // namespace

port_registers::access port_registers::read(unsigned address)
{
    if (const std::optional<unsigned> offset = chip_register(address)) {
        if (*offset != data_offset)
            return {};  // a chip has neither: the idle bus, as an address without a port reads
        try {
            // The last byte written rather than the pins read back: a PC
            // port's data register reads back its latch too, and the pins,
            // all outputs, say the same at the cost of a USB round trip.
            return {.value = reach_chip().data, .why = keeper::failure::none, .message = {}};
        } catch (const port_error& error) {
            return {.value = all_high, .why = failure_of(error.why()), .message = error.what()};
        }
    }
    try {
        const place at = reach(address);
        claimed_port& port = *at.kept->port;
        const std::uint8_t value = at.offset == data_offset ? port.read_data()
            : at.offset == status_offset                    ? port.read_status()
                                                            : port.read_control();
        return {.value = value, .why = keeper::failure::none, .message = {}};
    } catch (const port_error& error) {
        return {.value = all_high, .why = failure_of(error.why()), .message = error.what()};
    }
}

port_registers::access port_registers::write(unsigned address, std::uint8_t value)
{
    if (const std::optional<unsigned> offset = chip_register(address))
        return *offset == data_offset ? write_chip(value) : access{};
    place at{};
    try {
        at = reach(address);
    } catch (const port_error& error) {
        return {.value = all_high, .why = failure_of(error.why()), .message = error.what()};
    }
    claimed_port& port = *at.kept->port;
    if (at.offset == status_offset)
        return {};  // the status register takes no writes, on a PC port either
    if (at.offset == control_offset) {
        port.write_control(value);
        return {};
    }
    if (const int error = port.write_data(value); error != 0) {
        // Lost (unplugged, say): dropped now, looked for again on the next access.
        const std::string message = "the parallel port " + port.description() + " was lost: " + std::strerror(error);
        kept_.erase(kept_.find(address - at.offset));
        return {.value = all_high, .why = keeper::failure::lost, .message = message};
    }
    at.kept->data = value;
    return {};
}

// A claimed port whose base is the address less a register's offset, the
// data register first; else the kernel's list, read afresh, since a port
// may have come or gone since the last access.
port_registers::place port_registers::reach(unsigned address)
{
    for (const unsigned offset : {data_offset, status_offset, control_offset}) {
        if (offset > address)
            break;
        if (const auto known = kept_.find(address - offset); known != kept_.end()) {
            known->second.last_access = monotonic_now();
            return {&known->second, offset};
        }
    }
    const port_list ports;
    std::optional<port_error> missing;
    for (const unsigned offset : {data_offset, status_offset, control_offset}) {
        if (offset > address)
            break;
        try {
            kept_port& kept = claimed(ports.at_base_address(static_cast<int>(address - offset)));
            return {&kept, offset};
        } catch (const port_error& error) {
            if (error.why() != port_error::cause::no_port)
                throw;
            if (!missing)
                missing = error;
        }
    }
    throw *missing;  // the data register's miss, tried first, names the address itself
}

port_registers::kept_port& port_registers::claimed(const listed_port& port)
{
    std::function<bool()> keep_waiting;
    if (patience_ != nullptr) {
        patience_->start_waiting();
        keep_waiting = [this] { return patience_->keep_waiting(); };
    }
    std::unique_ptr<claimed_port> claim;
    try {
        claim = std::make_unique<claimed_port>(port, keep_waiting);
    } catch (...) {
        if (patience_ != nullptr)
            patience_->stop_waiting();
        throw;
    }
    if (patience_ != nullptr)
        patience_->stop_waiting();
    kept_port kept{.port = std::move(claim), .data = all_high, .last_access = monotonic_now()};
    return kept_.insert_or_assign(*port.base_address, std::move(kept)).first->second;
}

// The chip stands for the whole port at the settings' address: its status
// and control registers are the chip's too (it has none), so no parallel
// port at that address is ever claimed behind the user's choice of a chip.
std::optional<unsigned> port_registers::chip_register(unsigned address) const
{
    if (!chip_setting_ || address < chip_setting_->address || address - chip_setting_->address > control_offset)
        return std::nullopt;
    return address - chip_setting_->address;
}

// Opened (all pins high, then driven: no glitch) for its first access and
// after it was given back; a chip that is not plugged in is refused with
// the list of those that are.
port_registers::kept_chip& port_registers::reach_chip()
{
    if (!chip_setting_->name)
        throw port_error(chip_setting_->refusal, port_error::cause::refused);
    if (!chip_)
        chip_ = kept_chip{.chip = std::make_unique<usb_chip_port>(*chip_setting_->name), .data = all_high,
                          .last_access = {}};
    chip_->last_access = monotonic_now();
    return *chip_;
}

port_registers::access port_registers::write_chip(std::uint8_t value)
{
    kept_chip* kept = nullptr;
    try {
        kept = &reach_chip();
    } catch (const port_error& error) {
        return {.value = all_high, .why = failure_of(error.why()), .message = error.what()};
    }
    if (const int error = kept->chip->write_data(value); error != 0) {
        // Unplugged or stalled: closed now, so nothing of this press reaches
        // it later; opened afresh on the next access.
        const std::string message = kept->chip->description() + " was lost: " + std::strerror(error);
        chip_.reset();
        return {.value = all_high, .why = keeper::failure::lost, .message = message};
    }
    kept->data = value;
    return {};
}

std::optional<timespec> port_registers::release_idle(const timespec& now)
{
    std::optional<timespec> next;
    // The chip is given back when idle as a port is: another window or the
    // native zelk_ctrl can then open it between presses (its interface is
    // claimed by one process at a time), and opening it again is glitch-free.
    if (chip_ && chip_->data == all_high) {
        const timespec due = later_by(chip_->last_access, idle_after_ms);
        if (!before(now, due))
            chip_.reset();
        else
            next = due;
    }
    for (auto kept = kept_.begin(); kept != kept_.end();) {
        const timespec due = later_by(kept->second.last_access, idle_after_ms);
        const bool pressed = kept->second.data != all_high;
        if (!pressed && !before(now, due)) {
            kept = kept_.erase(kept);  // released and closed
            continue;
        }
        if (!pressed && (!next || before(due, *next)))
            next = due;
        ++kept;
    }
    return next;
}

void port_registers::leave_all() noexcept
{
    if (chip_ && chip_->data != all_high)
        chip_->chip->release();
    chip_.reset();
    for (auto& [base, kept] : kept_)
        if (kept.data != all_high)
            release_data_lines(kept.port->descriptor());
    kept_.clear();
}

}  // namespace zelk
