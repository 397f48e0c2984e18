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

std::optional<timespec> port_registers::release_idle(const timespec& now)
{
    std::optional<timespec> next;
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
    for (auto& [base, kept] : kept_)
        if (kept.data != all_high)
            release_data_lines(kept.port->descriptor());
    kept_.clear();
}

}  // namespace zelk
