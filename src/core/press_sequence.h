// One press of a device button: the press byte, a hold, the release byte,
// with an event-log line before each write. Written against what it needs
// from its platform (a port, the local time, a hold), so the order of events
// can be tested anywhere.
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

// An I/O port address is 16 bits wide: a port addressed by number (the
// settings' int) takes its low 16 bits, so -1 is 0xffff.
constexpr std::uint16_t io_port_address(int port_address)
{
    return static_cast<std::uint16_t>(port_address);
}

enum class hold_end {
    completed,  // the whole interval was held
    cut_short,  // something the platform must answer ended it early
    failed,     // the platform could not time it; released at once
};

enum class press_end {
    called_off,       // the platform called the press off: nothing was written
    press_refused,    // the port refused the press byte: nothing was pressed
    released,         // the release byte reached the port
    release_refused,  // the port refused the release byte: the button may be down
};

struct press_outcome {
    press_end end = press_end::released;
    hold_end hold = hold_end::completed;  // completed when there was no hold
};

class press_platform {
public:
    virtual ~press_platform() = default;
    virtual local_time local_now() = 0;
    // Writes to the data register of the port the platform chose; the port
    // knows its own address. False when the port refused the byte; a
    // platform whose port reports nothing returns true.
    virtual bool write_port(std::uint8_t data) = 0;
    // Holds for `interval` ms from now; returns how the hold ended.
    virtual hold_end hold(int interval) = 0;
    // Asked after the pressed line, before the press byte: false calls the
    // press off, and nothing reaches the port. A platform on which nothing
    // can stop a press that has begun keeps this answer.
    virtual bool press_may_go_on() { return true; }
};

// Presses `button` (1 to 8; anything else stops the program before a byte
// is logged or written) for `interval` ms. Returns how the press and its
// hold ended. A refused press byte ends the press there: no hold, no
// released line, no release byte. What a hold cut short or failed, or a
// refused write, means beyond that is the platform's to do, once this has
// returned.
press_outcome run_press(int button, int interval, press_platform& platform);

}  // namespace zelk
