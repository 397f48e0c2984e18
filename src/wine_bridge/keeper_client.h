// The Wine port library's side of the port keeper (port_keeper.cpp): starts
// it at the first access, beside the library's own file, and passes each
// register access to it. Every call is made under one lock, so accesses
// from several threads reach the port one at a time, each whole and in the
// order it was made.
#pragma once

#include <cstdint>
#include <mutex>

#include "keeper_protocol.h"

namespace zelk {

class keeper_client {
public:
    keeper::reply read(std::uint16_t address);
    keeper::reply write(std::uint16_t address, std::uint8_t value);

    // The library is freed: the keeper gives the ports back, lines high,
    // before this returns, and ends.
    void close_connection();

private:
    keeper::reply exchange(const keeper::request& request);
    bool started();

    std::mutex lock_;
    int socket_ = -1;
};

}  // namespace zelk
