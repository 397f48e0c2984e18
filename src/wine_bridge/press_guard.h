// The keeper's guardian for one press: the lines library's release
// guardian (release_guardian.h), the one the Linux program forks for its
// presses, started and armed before a press byte goes to the lines and
// stood down once 255 is on them. Should the keeper end meanwhile by any
// means (SIGKILL, the OOM killer, a library that ended it for not
// answering), the guardian writes 255 through the keeper's own descriptor.
// The keeper times no hold (the program does), so the guardian is armed
// without a deadline; instead it watches the keeper's client, the Wine
// process, and releases once that has been seen stopped (SIGSTOP, a
// debugger) for the Linux program's margin, 250 ms: a stopped program
// cannot stretch its hold. The cost: a read of /proc/PID/stat every 50 ms
// while a line is low.
#pragma once

#include <memory>

#include "press_lines.h"
#include "release_guardian.h"

namespace zelk {

class press_guard {
public:
    // Starts and arms a guardian for `lines` watching `client` (0: none)
    // unless one is armed already: false (errno set) when none can be had,
    // and then nothing may be pressed.
    bool arm(const press_lines& lines, pid_t client);
    // The lines are high: the guardian ends without a write.
    void stand_down() noexcept;
    // Without stand_down, a guardian still armed is let go of as the
    // keeper's end: it writes 255 itself.
    bool armed() const { return guardian_ != nullptr; }

private:
    std::unique_ptr<release_guardian> guardian_;
};

}  // namespace zelk
