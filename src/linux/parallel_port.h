// The parallel port at a base address, through libieee1284 (which drives it
// through the kernel's ppdev device, /dev/parportN). Handles are RAII: the
// port list is freed, the opened port closed, the claim released.
#pragma once

#include <ieee1284.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace zelk {

// Why the port cannot be used; what() is the whole message for the user.
class port_error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The ports the kernel lists (/proc/sys/dev/parport). When it lists none,
// the library guesses ports at the usual addresses, to be driven by raw I/O
// as root; those are left out, since nothing says a port is really there.
class port_list {
public:
    port_list();  // throws port_error
    ~port_list();
    port_list(const port_list&) = delete;
    port_list& operator=(const port_list&) = delete;

    // The port whose base address is `base_address`; throws port_error
    // naming the address (outside 0 to 0xffff as the settings gave it,
    // `as_given`) and the addresses that were found. Addresses that can
    // only lie in the I/O space (the port library's) need no text.
    parport& at_base_address(int base_address, std::string_view as_given = {}) const;

private:
    std::string found_addresses() const;

    parport_list all_ports_{};
    std::vector<parport*> ports_;
};

// A port opened and claimed for as long as this lives.
class claimed_port {
public:
    explicit claimed_port(parport& port);  // throws port_error
    ~claimed_port();
    claimed_port(const claimed_port&) = delete;
    claimed_port& operator=(const claimed_port&) = delete;

    void write_data(std::uint8_t data);

    // The other registers as a PC port presents them (libieee1284 speaks of
    // the lines' IEEE 1284 levels, some of them inverted on a PC). A read
    // the port refuses gives 0xff, as an idle bus reads.
    std::uint8_t read_data();
    std::uint8_t read_status();
    std::uint8_t read_control();
    void write_control(std::uint8_t control);

private:
    parport& port_;
};

}  // namespace zelk
