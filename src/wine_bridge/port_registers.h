// The registers of the parallel ports by their I/O addresses, as a Windows
// program addresses them through Inp32 and Out32: data at a port's base
// address, status at base+1 (read only), control at base+2. An address is
// mapped to the port that the kernel lists at its base with the Linux
// program's rules and messages; that port is then opened and claimed
// through the kernel's ppdev device, and stays claimed until release_all
// (why: port_registers.cpp, claimed()).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>

#include "parallel_port.h"

namespace zelk {

class port_registers {
public:
    // A register that cannot be reached (no port there, or the port is
    // refused) reads as 0xff, as an idle bus does, and swallows writes; the
    // reason goes to standard error once.
    std::uint8_t read(unsigned address);
    void write(unsigned address, std::uint8_t value);

    // Gives back every claimed port (at the end of the process).
    void release_all();

private:
    struct register_place {
        claimed_port* port;
        unsigned offset;  // 0 data, 1 status, 2 control
    };

    const register_place* place_of(unsigned address);
    register_place find_place(unsigned address);
    const port_list& listed_ports();
    claimed_port& claimed(const listed_port& port);

    // One lock around every access: calls from several threads reach the
    // port one at a time, each write whole and in the order it was made.
    std::mutex lock_;
    std::unique_ptr<port_list> ports_;  // outlives the claims, which refer to its ports
    bool listing_failed_ = false;
    std::map<unsigned long, std::unique_ptr<claimed_port>> claimed_;  // by base address
    std::set<unsigned long> refused_;                                 // base addresses already reported
    std::map<unsigned, register_place> places_;                       // by register address
    std::set<unsigned> unreachable_;                                  // register addresses already reported
};

}  // namespace zelk
