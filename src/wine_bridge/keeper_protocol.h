// What the Wine port library and its port keeper say to each other over
// their socket pair: a greeting from the keeper once it has settled in, then
// one request, one reply, each a single datagram (SOCK_SEQPACKET), in the
// same process-independent layout for a 32-bit library and a keeper of either
// width. A write is answered once the byte is on the port, since a program
// times its holds from Out32's return.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zelk::keeper {

// The first datagram: which process serves the library, so that a keeper
// that stops answering can be ended (its guardian then releases).
struct greeting {
    std::int32_t keeper;  // its process id
};

enum class operation : std::uint8_t {
    read = 1,
    write = 2,
    leave = 3,  // the program frees the library: lines high, ports back, then the reply
};

struct request {
    operation what;
    std::uint8_t value;     // the byte written
    std::uint16_t address;  // the register's I/O address
};

// Why an access did not reach the port; each cause is shown to the user once.
enum class failure : std::uint8_t {
    none = 0,
    no_port,     // no port at (or below) the address
    refused,     // the port cannot be opened or claimed: permission, a missing node; or a request not understood
    busy,        // another program kept the port past the keeper's patience
    lost,        // the port refused a write: unplugged, or gone
};

inline constexpr std::size_t longest_message = 480;

struct reply {
    std::uint8_t value;  // the byte read; 0xff, an idle bus, when it failed
    failure why;
    bool dropped_press;  // a press byte that never reached the lines: said every time
    bool line_low;       // after this access some line the keeper drives is low
    char message[longest_message];  // for the user when `why` is not none: one line, no prefix
};

}  // namespace zelk::keeper
