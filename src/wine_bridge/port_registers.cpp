#include "port_registers.h"

#include <cstdio>
#include <optional>

namespace zelk {
namespace {

constexpr unsigned data_offset = 0;
constexpr unsigned status_offset = 1;
constexpr unsigned control_offset = 2;
constexpr std::uint8_t idle_bus = 0xff;

// A failure whose message has been written already.
struct already_reported {};

}  // namespace

std::uint8_t port_registers::read(unsigned address)
{
    const std::lock_guard hold(lock_);
    const register_place* place = place_of(address);
    if (place == nullptr)
        return idle_bus;
    switch (place->offset) {
    case data_offset:
        return place->port->read_data();
    case status_offset:
        return place->port->read_status();
    default:
        return place->port->read_control();
    }
}

void port_registers::write(unsigned address, std::uint8_t value)
{
    const std::lock_guard hold(lock_);
    const register_place* place = place_of(address);
    if (place == nullptr)
        return;
    if (place->offset == data_offset)
        place->port->write_data(value);
    else if (place->offset == control_offset)
        place->port->write_control(value);
    // The status register takes no writes, on a PC port either.
}

void port_registers::release_all()
{
    const std::lock_guard hold(lock_);
    places_.clear();
    claimed_.clear();
    ports_.reset();
}

const port_registers::register_place* port_registers::place_of(unsigned address)
{
    if (const auto known = places_.find(address); known != places_.end())
        return &known->second;
    if (unreachable_.contains(address))
        return nullptr;
    try {
        return &places_.emplace(address, find_place(address)).first->second;
    } catch (const port_error& error) {
        std::fprintf(stderr, "%s\n", error.what());
    } catch (const already_reported&) {
    }
    unreachable_.insert(address);
    return nullptr;
}

// The port whose base address is the register's address less its offset,
// trying the data register first. No port there: the message names the
// address itself, as the Linux program names its settings' address.
port_registers::register_place port_registers::find_place(unsigned address)
{
    const port_list& ports = listed_ports();
    std::optional<port_error> missing;
    for (const unsigned offset : {data_offset, status_offset, control_offset}) {
        if (offset > address)
            break;
        const listed_port* port = nullptr;
        try {
            port = &ports.at_base_address(static_cast<int>(address - offset));
        } catch (const port_error& error) {
            if (!missing)
                missing = error;
            continue;
        }
        return {&claimed(*port), offset};
    }
    throw *missing;  // the data register's miss, tried first, names the address itself
}

// Listed once for the process; a failed listing is not repeated either.
const port_list& port_registers::listed_ports()
{
    if (ports_ == nullptr) {
        if (listing_failed_)
            throw already_reported{};
        listing_failed_ = true;
        ports_ = std::make_unique<port_list>();
        listing_failed_ = false;
    }
    return *ports_;
}

// The port stays claimed from the first access until the end of the process
// (release_all), not claimed per access: the device's buttons hang on the
// data lines between two writes, and another driver claiming the port in
// the middle of a hold could change them; a claim per access would also add
// two calls to the kernel to every write. The cost: while the program runs,
// no other program can claim that port, which is what a Windows program
// with direct port access expects anyway.
//
// Marked as refused before the attempt: when it fails (the caller reports
// why), the mark stays and the port is not tried again.
claimed_port& port_registers::claimed(const listed_port& port)
{
    const unsigned long base = *port.base_address;  // found by it
    if (const auto known = claimed_.find(base); known != claimed_.end())
        return *known->second;
    if (refused_.contains(base))
        throw already_reported{};
    refused_.insert(base);
    claimed_port& opened = *claimed_.emplace(base, std::make_unique<claimed_port>(port)).first->second;
    refused_.erase(base);
    return opened;
}

}  // namespace zelk
