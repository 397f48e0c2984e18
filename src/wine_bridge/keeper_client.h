// The Wine port library's side of the port keeper (port_keeper.cpp): starts
// it at the first access, beside the library's own file, and passes each
// register access to it. Every call is made under one lock, so accesses
// from several threads reach the port one at a time, each whole and in the
// order it was made.
//
// An access that did not reach a keeper (it was killed, or ended) goes to a
// newly started one, so a program's press and its release both arrive. A
// keeper that does not answer within `answer_patience_ms` (stopped, or stuck
// in a device that no longer answers) is ended, so its guardian writes 255
// where it held a line low, and the access goes to a new keeper: the
// program's window is never frozen for longer than that. A press (a write
// of any byte but 255) that reached a keeper which then ended or went
// silent is never sent again: it may be on the lines already, and a press
// is made at most once; the library says it may have reached the port.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <mutex>
#include <string>

#include "keeper_protocol.h"
#include "unique_descriptor.h"

namespace zelk {

class keeper_client {
public:
    // Longer than anything a keeper does for one access: its patience with
    // a port held elsewhere (2 s) and a chip's slowest answer that is still
    // an answer, with room for a loaded machine. Short enough that a window
    // frozen by a keeper that stopped comes back while the user still waits.
    static constexpr int answer_patience_ms = 5000;

    // `notice` is told what the user should know of the keepers themselves
    // (one was ended for not answering).
    explicit keeper_client(void (*notice)(const std::string& text)) : notice_(notice) {}

    keeper::reply read(std::uint16_t address);
    keeper::reply write(std::uint16_t address, std::uint8_t value);

    // The library is freed: the keeper gives the ports back, lines high,
    // before this returns, and ends.
    void close_connection();

private:
    // undelivered: the request never left (the keeper had gone); gone: it
    // ended after the request was sent; silent: no answer within the patience.
    enum class outcome { answered, undelivered, gone, silent };

    keeper::reply exchange(const keeper::request& request);
    outcome ask(const keeper::request& request, keeper::reply& reply);
    bool start();
    bool wait_readable(int milliseconds);
    void end_keeper(bool forcibly) noexcept;

    void (*notice_)(const std::string& text);
    std::mutex lock_;
    unique_descriptor socket_;
    pid_t keeper_ = -1;           // its process, from its greeting
    unique_descriptor keeper_fd_;  // a pidfd of it, so no other process that takes its number is ever signalled
};

}  // namespace zelk
