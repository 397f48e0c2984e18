// The parallel port at a base address, through the kernel's ppdev device
// (/dev/parportN) and nothing else: the ports are those the kernel lists in
// /proc/sys/dev/parport, each driven only through its own ppdev node. No raw
// I/O is ever tried and no other port is opened, so two programs never
// share a port behind the kernel's back, and nothing is printed but our own
// messages. (libieee1284, used before, falls back to raw I/O as root, opens
// parport0 whatever port is asked for and prints its own warnings.)
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "port_error.h"
#include "unique_descriptor.h"

namespace zelk {

// A port as the kernel lists it: its name (parportN) and its base address,
// none when the kernel's file for it could not be read.
struct listed_port {
    std::string name;
    std::optional<unsigned long> base_address;
};

class port_list {
public:
    // Reads the kernel's list (`listing`, normally /proc/sys/dev/parport);
    // a missing list is an empty one.
    explicit port_list(const std::string& listing = "/proc/sys/dev/parport");

    // The port whose base address is `base_address`; throws port_error
    // naming the address (outside 0 to 0xffff as the settings gave it,
    // `as_given`) and the addresses that were found, or naming both ports
    // when two lie at that address.
    const listed_port& at_base_address(int base_address, std::string_view as_given = {}) const;

    const std::vector<listed_port>& ports() const { return ports_; }

private:
    std::string found_addresses() const;

    std::vector<listed_port> ports_;
};

// A port opened and claimed for as long as this lives.
class claimed_port {
public:
    // Throws port_error. A claim waits while another program holds the
    // port; when a signal interrupts that wait and `keep_waiting` says no,
    // the port is given up as busy.
    explicit claimed_port(const listed_port& port, const std::function<bool()>& keep_waiting = {});
    ~claimed_port();
    claimed_port(const claimed_port&) = delete;
    claimed_port& operator=(const claimed_port&) = delete;

    // 0 when the byte reached the data register, else the errno of the refusal.
    int write_data(std::uint8_t data) noexcept;

    // The registers as a PC port presents them (ppdev passes them as they
    // are). A read the port refuses gives 0xff, as an idle bus reads.
    std::uint8_t read_data() noexcept;
    std::uint8_t read_status() noexcept;
    std::uint8_t read_control() noexcept;
    void write_control(std::uint8_t control) noexcept;

    // The open ppdev descriptor: the claim belongs to it, so whoever shares
    // it (a guardian process) may still write once this process is gone.
    int descriptor() const { return descriptor_.get(); }

    // "parport0 at 0x278", for messages.
    const std::string& description() const { return description_; }

private:
    unique_descriptor descriptor_;
    std::string description_;
};

// Writes `data` to the data register through the ppdev descriptor `port`;
// 0 or the errno. Async-signal-safe: signal handlers and the guardian use it.
int write_port_data(int port, std::uint8_t data) noexcept;

// Writes 255, all lines high, tried again as retry_release does
// (raw_release.h): 0, or the errno of the last refusal. Async-signal-safe.
int release_data_lines(int port) noexcept;

}  // namespace zelk
