#include "port_registers.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "monotonic_time.h"
#include "parallel_port_lines.h"

namespace zelk {
namespace {

constexpr unsigned data_offset = 0;
constexpr unsigned status_offset = 1;
constexpr unsigned control_offset = 2;
constexpr std::uint8_t all_high = 0xff;

// The device behind a descriptor has gone (unplugged, its node replaced,
// its server ended): nothing written through it reaches the lines again,
// and the port is opened afresh on the next access.
bool device_gone(int error)
{
    switch (error) {
    case ENODEV:
    case ENOTCONN:
    case ENXIO:
    case ESHUTDOWN:
    case EIO:
    case EBADF:
        return true;
    default:
        return false;
    }
}

keeper::failure failure_of(port_error::cause why)
{
    switch (why) {
    case port_error::cause::no_port:
        return keeper::failure::no_port;
    case port_error::cause::busy:
        return keeper::failure::busy;
    case port_error::cause::refused:
        break;
    }
    return keeper::failure::refused;
}

}  // namespace

port_registers::access port_registers::read(unsigned address)
{
    if (const std::optional<unsigned> offset = chip_register(address)) {
        if (*offset != data_offset)
            return {};  // a chip has neither: the idle bus, as an address without a port reads
        try {
            // The last byte written rather than the pins read back: a PC
            // port's data register reads back its latch too, and the pins,
            // all outputs, say the same at the cost of a USB round trip.
            return {.value = reach_chip().data, .why = keeper::failure::none, .message = {}, .dropped_press = false};
        } catch (const port_error& error) {
            return {.value = all_high, .why = failure_of(error.why()), .message = error.what(), .dropped_press = false};
        }
    }
    try {
        const place at = reach(address);
        claimed_port& port = *at.kept->port;
        const std::uint8_t value = at.offset == data_offset ? port.read_data()
            : at.offset == status_offset                    ? port.read_status()
                                                            : port.read_control();
        return {.value = value, .why = keeper::failure::none, .message = {}, .dropped_press = false};
    } catch (const port_error& error) {
        return {.value = all_high, .why = failure_of(error.why()), .message = error.what(), .dropped_press = false};
    }
}

port_registers::access port_registers::write(unsigned address, std::uint8_t value)
{
    // The release of a press that never happened: nothing to wait for.
    if (value == all_high && press_not_written_.erase(address) != 0 && !pressed_at(address))
        return {};
    access done;
    if (const std::optional<unsigned> offset = chip_register(address))
        done = *offset == data_offset ? write_chip(value) : access{};
    else {
        try {
            done = write_port_data(reach(address), address, value);
        } catch (const port_error& error) {
            done = {.value = all_high, .why = failure_of(error.why()), .message = error.what(), .dropped_press = false};
        }
    }
    if (done.why != keeper::failure::none && value != all_high) {
        done.dropped_press = true;
        press_not_written_.insert(address);
    } else if (done.why == keeper::failure::none) {
        press_not_written_.erase(address);
    }
    return done;
}

port_registers::access port_registers::write_port_data(const place& at, unsigned address, std::uint8_t value)
{
    claimed_port& port = *at.kept->port;
    if (at.offset == status_offset)
        return {};  // the status register takes no writes, on a PC port either
    if (at.offset == control_offset) {
        port.write_control(value);
        return {};
    }
    parallel_port_lines lines(port);
    lines_write done = write_lines(lines, at.kept->data, at.kept->guard, value);
    if (done.outcome == lines_outcome::gone)
        kept_.erase(address - at.offset);  // opened afresh on the next access
    return done.said;
}

// A claimed port whose base is the address less a register's offset, the
// data register first; else the kernel's list, read afresh, since a port
// may have come or gone since the last access.
port_registers::place port_registers::reach(unsigned address)
{
    for (const unsigned offset : {data_offset, status_offset, control_offset}) {
        if (offset > address)
            break;
        if (const auto known = kept_.find(address - offset); known != kept_.end()) {
            known->second.last_access = monotonic_now();
            return {&known->second, offset};
        }
    }
    const port_list ports;
    std::optional<port_error> missing;
    for (const unsigned offset : {data_offset, status_offset, control_offset}) {
        if (offset > address)
            break;
        try {
            kept_port& kept = claimed(ports.at_base_address(static_cast<int>(address - offset)));
            return {&kept, offset};
        } catch (const port_error& error) {
            if (error.why() != port_error::cause::no_port)
                throw;
            if (!missing)
                missing = error;
        }
    }
    throw *missing;  // the data register's miss, tried first, names the address itself
}

port_registers::kept_port& port_registers::claimed(const listed_port& port)
{
    std::function<bool()> keep_waiting;
    if (patience_ != nullptr) {
        patience_->start_waiting();
        keep_waiting = [this] { return patience_->keep_waiting(); };
    }
    std::unique_ptr<claimed_port> claim;
    try {
        claim = std::make_unique<claimed_port>(port, keep_waiting);
    } catch (...) {
        if (patience_ != nullptr)
            patience_->stop_waiting();
        throw;
    }
    if (patience_ != nullptr)
        patience_->stop_waiting();
    kept_port kept{.port = std::move(claim), .data = all_high, .last_access = monotonic_now(), .guard = {}};
    return kept_.insert_or_assign(*port.base_address, std::move(kept)).first->second;
}

// The chip stands for the whole port at the settings' address: its status
// and control registers are the chip's too (it has none), so no parallel
// port at that address is ever claimed behind the user's choice of a chip.
std::optional<unsigned> port_registers::chip_register(unsigned address) const
{
    if (!chip_setting_ || address < chip_setting_->address || address - chip_setting_->address > control_offset)
        return std::nullopt;
    return address - chip_setting_->address;
}

// Opened (all pins high, then driven: no glitch) for its first access and
// after it was given back; a chip that is not plugged in is refused with
// the list of those that are.
port_registers::kept_chip& port_registers::reach_chip()
{
    if (!chip_setting_->name)
        throw port_error(chip_setting_->refusal, port_error::cause::refused);
    if (!chip_)
        chip_ = kept_chip{.chip = std::make_unique<usb_chip_port>(*chip_setting_->name), .data = all_high,
                          .last_access = {}, .guard = {}};
    chip_->last_access = monotonic_now();
    return *chip_;
}

port_registers::access port_registers::write_chip(std::uint8_t value)
{
    kept_chip* kept = nullptr;
    try {
        kept = &reach_chip();
    } catch (const port_error& error) {
        return {.value = all_high, .why = failure_of(error.why()), .message = error.what(), .dropped_press = false};
    }
    lines_write done = write_lines(*kept->chip, kept->data, kept->guard, value);
    // Unplugged: closed now, so nothing of this press reaches it later;
    // opened afresh on the next access.
    if (done.outcome == lines_outcome::gone)
        chip_.reset();
    return done.said;
}

port_registers::lines_write port_registers::write_lines(press_lines& lines, std::uint8_t& data, press_guard& guard,
                                                        std::uint8_t value)
{
    if (value != all_high) {
        // A line the chip does not bring out: refused before anything is
        // armed or written, as the Linux program refuses it.
        if (const std::string refusal = lines.refusal_of(value); !refusal.empty())
            return {.outcome = lines_outcome::refused_kept,
                    .said = {.value = all_high, .why = keeper::failure::refused,
                             .message = refusal + "; nothing was pressed", .dropped_press = true}};
        if (!guard.arm(lines, client_))
            return {.outcome = lines_outcome::refused_kept,
                    .said = {.value = all_high, .why = keeper::failure::refused,
                             .message = "cannot start the process that releases the button should the port keeper "
                                        "end: " + std::string(std::strerror(errno)) + "; nothing was pressed",
                             .dropped_press = true}};
        if (const int error = lines.write_data(value); error != 0) {
            if (data == all_high)
                guard.stand_down();  // nothing of ours is low
            return {.outcome = device_gone(error) ? lines_outcome::gone : lines_outcome::refused_kept,
                    .said = {.value = all_high, .why = keeper::failure::lost,
                             .message = lines.description() + " was lost: " + std::strerror(error),
                             .dropped_press = true}};
        }
        data = value;
        return {};
    }
    // Retried as the Linux program retries its release; a port that is
    // still there keeps its claim and its guardian until 255 gets through.
    if (const int error = lines.release(); error != 0) {
        if (device_gone(error))
            return {.outcome = lines_outcome::gone,
                    .said = {.value = all_high, .why = keeper::failure::lost,
                             .message = lines.description() + " was lost: " + std::strerror(error),
                             .dropped_press = false}};
        return {.outcome = lines_outcome::refused_kept,
                .said = {.value = all_high, .why = keeper::failure::lost,
                         .message = "cannot release the button on " + lines.description() + ": "
                             + std::strerror(error) + "; 255 is tried again at the next release and when the "
                             "program ends",
                         .dropped_press = false}};
    }
    data = all_high;
    guard.stand_down();
    return {};
}

std::optional<timespec> port_registers::release_idle(const timespec& now)
{
    std::optional<timespec> next;
    // The chip is given back when idle as a port is: another window or the
    // native zelk_ctrl can then open it between presses (its interface is
    // claimed by one process at a time), and opening it again is glitch-free.
    if (chip_ && chip_->data == all_high) {
        const timespec due = later_by(chip_->last_access, idle_after_ms);
        if (!before(now, due))
            chip_.reset();
        else
            next = due;
    }
    for (auto kept = kept_.begin(); kept != kept_.end();) {
        const timespec due = later_by(kept->second.last_access, idle_after_ms);
        const bool pressed = kept->second.data != all_high;
        if (!pressed && !before(now, due)) {
            kept = kept_.erase(kept);  // released and closed
            continue;
        }
        if (!pressed && (!next || before(due, *next)))
            next = due;
        ++kept;
    }
    return next;
}

// 255 first; should it fail, the guardian, let go of while armed, tries
// once more as the claim goes.
void port_registers::leave(press_lines& lines, std::uint8_t data, press_guard& guard) noexcept
{
    if (data == all_high)
        return;
    if (const int error = lines.release(); error != 0) {
        std::fprintf(stderr, "zelk-port-keeper: cannot release the button on %s: %s\n", lines.description().c_str(),
                     std::strerror(error));
        return;
    }
    guard.stand_down();
}

void port_registers::leave_all() noexcept
{
    try {
        if (chip_)
            leave(*chip_->chip, chip_->data, chip_->guard);
        for (auto& [base, kept] : kept_) {
            parallel_port_lines lines(*kept.port);
            leave(lines, kept.data, kept.guard);
        }
    } catch (...) {  // out of memory for a message: the guardians still release
    }
    chip_.reset();
    kept_.clear();
}

bool port_registers::line_low() const
{
    if (chip_ && chip_->data != all_high)
        return true;
    for (const auto& [base, kept] : kept_)
        if (kept.data != all_high)
            return true;
    return false;
}

bool port_registers::pressed_at(unsigned address)
{
    if (chip_register(address))
        return chip_ && chip_->data != all_high;
    const auto kept = kept_.find(address);
    return kept != kept_.end() && kept->second.data != all_high;
}

}  // namespace zelk
