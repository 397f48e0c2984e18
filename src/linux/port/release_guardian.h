// The release of a pressed button by a process other than the one that
// pressed it. Nothing inside a dying process can release the button (SIGKILL,
// the OOM killer), so a small guardian, forked once the lines are claimed,
// shares the claimed descriptor (the claim belongs to the open file, not to
// the process) and waits on a socket. It writes 255 itself when
//   - the socket reads end-of-file while the press is armed: the program
//     has vanished mid-press (the guardian then ends, and with it the last
//     descriptor of the claim, which the kernel then releases);
//   - the arm's deadline passes without a stand-down: the program is
//     stopped (SIGSTOP, a debugger, a frozen job) or hung with the button
//     down. It then goes on waiting, still armed; the program's own late
//     255 is harmless.
// The guardian runs in a process group of its own under the name
// "zelk-guardian", so neither a signal to the program's group nor
// `pkill zelk_ctrl` reaches it. Used by the Linux program and the port
// keeper alike.
#pragma once

#include <sys/types.h>

#include <ctime>
#include <optional>

#include "raw_release.h"
#include "unique_descriptor.h"

namespace zelk {

// The guardian's own name (as ps and pkill see it).
inline constexpr char guardian_process_name[] = "zelk-guardian";

class release_guardian {
public:
    release_guardian() = default;
    release_guardian(const release_guardian&) = delete;
    release_guardian& operator=(const release_guardian&) = delete;

    // Forks the guardian for the lines behind `descriptor`, which it
    // releases with `write` (the parallel port's, or a USB chip's); false
    // (errno set) when it cannot be started.
    bool start(int descriptor, raw_line_writer write) noexcept;

    // From here until stand_down, the program's end releases the button, and
    // so does the guardian itself at `release_by` (CLOCK_MONOTONIC) if the
    // program has not stood down by then. A round trip: true once the
    // guardian has answered; false when it is gone or does not answer
    // within a second (then press nothing).
    bool arm(std::optional<timespec> release_by) noexcept;

    // The program released (or never pressed): the guardian ends without a
    // write. Waits for its end a short while (it normally takes well under
    // a millisecond); a guardian that has not ended by then (stopped, say)
    // is killed: the button is already up.
    void stand_down() noexcept;

    // Without stand_down the guardian takes the program's end as a
    // vanishing: armed, it releases. Waits a bounded time for it.
    ~release_guardian();

private:
    bool ended_within(long milliseconds) noexcept;

    unique_descriptor socket_;  // this end; the guardian holds the other
    pid_t guardian_ = -1;
};

}  // namespace zelk
