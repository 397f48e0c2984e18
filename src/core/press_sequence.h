// One press of a device button: the press byte, a hold, the release byte,
// with an event-log line before each write. Written against the platform
// operations it needs, so the order of events can be tested anywhere.
#pragma once

#include <array>
#include <cstdint>

#include "local_time.h"

namespace zelk {

// Entry i presses button i + 1: all data lines high but line i.
inline constexpr std::array<std::uint8_t, 8> button_masks{0xFE, 0xFD, 0xFB, 0xF7, 0xEF, 0xDF, 0xBF, 0x7F};
inline constexpr std::uint8_t release_byte = 255;

// Profile mode's hold, which nothing changes.
inline constexpr int profile_press_interval = 100;

enum class hold_end {
    timer_fired,    // our own timer ended the hold
    quit_received,  // a quit message that was not ours ended it early
    wait_failed,    // the message wait reported an error
};

struct hold_result {
    hold_end how = hold_end::timer_fired;
    int quit_code = 0;  // with quit_received: the exit code it carried
};

class press_platform {
public:
    virtual ~press_platform() = default;
    virtual local_time local_now() = 0;
    virtual void write_port(std::uint16_t address, std::uint8_t data) = 0;
    virtual bool start_hold_timer(int interval) = 0;
    virtual hold_result wait_for_hold() = 0;
    virtual void stop_hold_timer() = 0;
    virtual void show_timer_failure() = 0;
    virtual void post_quit(int code) = 0;
};

// Presses `button` (1 to 8; anything else stops the program before a byte
// is logged or written) for `interval` ms on the
// port at the low 16 bits of `port_address`.
void run_press(int button, int interval, int port_address, press_platform& platform);

}  // namespace zelk
