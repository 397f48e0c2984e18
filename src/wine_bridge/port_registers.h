// The registers of the parallel ports by their I/O addresses, as a Windows
// program addresses them through Inp32 and Out32: data at a port's base
// address, status at base+1 (read only), control at base+2. An address is
// mapped to the port that the kernel lists at its base, with the Linux
// program's rules and messages, reached through that port's ppdev device.
//
// A port is claimed for its accesses and given back once its lines are idle
// (all data lines high and no access for `idle_after`), so other programs,
// a second window or the native zelk_ctrl, can use it between presses;
// while a button is down (a data byte other than 255) the claim is kept.
//
// A press is guarded (press_guard.h) from before its byte until 255 is on
// the lines; 255 is written with the lines library's release retry. A port
// that has gone (its descriptor answers ENODEV, ENOTCONN...: unplugged, or
// its node replaced) is dropped and opened afresh on the next access; a
// port that is there but refused the release keeps its claim, and 255 is
// tried again at the next release and when the keeper's client goes. The
// 255 that follows a press that was never written (a port held elsewhere,
// say) touches no port: nothing of this press is low, and a port held
// elsewhere must not cost the user a second wait.
//
// When the settings name a USB bit-bang chip, the data register at the
// settings' port address is that chip's pins instead (usb_chip_port, as the
// Linux program drives it), claimed and given back by the same rules. A
// press byte that pulls low a line the chip does not bring out (D4 to D7
// of an FT230X) is refused, nothing written, as the Linux program refuses it.
#pragma once

#include <sys/types.h>

#include <ctime>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "keeper_protocol.h"
#include "parallel_port.h"
#include "press_guard.h"
#include "usb_chip_port.h"

namespace zelk {

// How long a claim waits for a port that another program holds.
class claim_patience {
public:
    virtual ~claim_patience() = default;
    virtual void start_waiting() = 0;  // before a claim
    virtual bool keep_waiting() = 0;   // each time a signal interrupts its wait
    virtual void stop_waiting() = 0;   // after it
};

// The chip that stands for the port at `address` (the settings' port
// address, as a 16-bit Out32 address), or why the settings could not say
// which (`refusal`, then every access there is refused with it).
struct chip_at_address {
    std::uint16_t address = 0;
    std::optional<usb_device_name> name;
    std::string refusal;
};

class port_registers {
public:
    struct access {
        std::uint8_t value = 0xff;  // what a read gave; an idle bus when it failed
        keeper::failure why = keeper::failure::none;
        std::string message;  // for the user, without a program's name
        bool dropped_press = false;  // a press byte that never reached the lines
    };

    // Without `patience` a claim waits as long as the port is held elsewhere.
    // `client`: the process whose accesses these are (the Wine process), whose
    // stop the press's guardian releases for; 0: none watched.
    explicit port_registers(claim_patience* patience = nullptr, std::optional<chip_at_address> chip = {},
                            pid_t client = 0)
        : patience_(patience), chip_setting_(std::move(chip)), client_(client)
    {
    }

    access read(unsigned address);
    access write(unsigned address, std::uint8_t value);

    // Gives back the claim of every port idle since `now` - `idle_after`;
    // returns when the next claim falls due (nothing: none is held).
    std::optional<timespec> release_idle(const timespec& now);

    // Leaves every port: 255 first where a button is down, then the claim
    // given back. For the end of the keeper's client. A release that fails
    // here is said on standard error, and the press's guardian tries once more.
    void leave_all() noexcept;

    // Whether a line of a port or chip is low (a button down).
    bool line_low() const;

    static constexpr long idle_after_ms = 250;

private:
    struct kept_port {
        std::unique_ptr<claimed_port> port;
        std::uint8_t data = 0xff;  // the last byte written to its data lines
        timespec last_access{};
        press_guard guard;  // armed while a line is low
    };
    struct place {
        kept_port* kept;
        unsigned offset;  // 0 data, 1 status, 2 control
    };

    struct kept_chip {
        std::unique_ptr<usb_chip_port> chip;
        std::uint8_t data = 0xff;
        timespec last_access{};
        press_guard guard;  // armed while a line is low
    };

    // What became of a byte for the data lines.
    enum class lines_outcome { written, refused_kept, gone };
    struct lines_write {
        lines_outcome outcome = lines_outcome::written;
        access said;
    };

    place reach(unsigned address);  // throws port_error
    kept_port& claimed(const listed_port& port);
    // Which register of the chip `address` is, if it is one: 0 data, 1 status, 2 control.
    std::optional<unsigned> chip_register(unsigned address) const;
    kept_chip& reach_chip();  // throws port_error
    access write_chip(std::uint8_t value);
    access write_port_data(const place& at, unsigned address, std::uint8_t value);
    // The byte on `lines`, guarded while a line is low, 255 with the release retry.
    lines_write write_lines(press_lines& lines, std::uint8_t& data, press_guard& guard, std::uint8_t value);
    static void leave(press_lines& lines, std::uint8_t data, press_guard& guard) noexcept;
    bool pressed_at(unsigned address);

    claim_patience* patience_;
    std::map<unsigned long, kept_port> kept_;  // by base address
    std::optional<chip_at_address> chip_setting_;
    pid_t client_ = 0;
    std::optional<kept_chip> chip_;  // open while pressed or recently used
    std::set<unsigned> press_not_written_;  // data registers whose last press never reached the lines
};

}  // namespace zelk
