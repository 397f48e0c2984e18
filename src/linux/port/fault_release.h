// The fault signals (SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP,
// SIGSYS) cannot wait in a signalfd like the stop signals: a real fault must
// still end a broken program at once. While a press is armed, a one-shot
// handler writes 255 to the port first, then the signal ends the process as
// it would have. A watchdog's SIGABRT sent from outside is covered the same way.
#pragma once

#include <signal.h>

#include <array>

#include "raw_release.h"

namespace zelk {

class fault_release {
public:
    // Installs the handlers, which write the release to `port_descriptor`
    // with `write` (the parallel port's, or a USB chip's).
    explicit fault_release(int port_descriptor, raw_line_writer write) noexcept;
    ~fault_release();                                       // puts the caller's back
    fault_release(const fault_release&) = delete;
    fault_release& operator=(const fault_release&) = delete;

    static void arm() noexcept;
    static void disarm() noexcept;

private:
    std::array<struct sigaction, 7> previous_{};
};

}  // namespace zelk
