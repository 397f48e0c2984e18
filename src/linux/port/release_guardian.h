// The release of a pressed button by a process other than the one that
// pressed it. Nothing inside a dying process can release the button (SIGKILL,
// the OOM killer), so a small guardian, forked once the lines are claimed,
// shares the claimed descriptor (the claim belongs to the open file, not to
// the process) and waits on a socket. It writes 255 itself when
//   - the socket reads end-of-file while the press is armed: the program
//     has vanished mid-press (the guardian then ends, and with it the last
//     descriptor of the claim, which the kernel then releases);
//   - the deadline passes without a stand-down: the program is stopped
//     (SIGSTOP, a debugger, a frozen job) or hung with the button down. The
//     deadline is given once the press byte is written, so that a press
//     write answered late never meets a release already written;
//   - with no deadline (given yet, or ever: the port keeper times no hold),
//     the watched process is seen stopped for guardian_margin_ms running: it
//     looks at /proc/PID/stat every 50 ms while armed, the whole cost of the
//     rule.
// After a release of its own it goes on waiting, still armed; the program's
// own late 255 is harmless.
// The guardian runs in a process group of its own (checked before the arm
// is answered as done), holds only its two descriptors, blocks every
// signal, and is called "lines-guardian" in name and command line, so that
// neither a signal to the program's group nor `pkill zelk_ctrl`, `pkill
// zelk` or `pkill -f zelk_ctrl` reaches it. Used by the Linux program and the
// port keeper alike.
#pragma once

#include <sys/types.h>

#include <ctime>
#include <optional>

#include "raw_release.h"
#include "unique_descriptor.h"

namespace zelk {

// The guardian's own name and command line (as ps and pkill see them):
// nothing a pattern aimed at the program matches.
inline constexpr char guardian_process_name[] = "lines-guardian";

// How long past the hold's end a program that has not stood down is taken
// as stopped or hung, and how long a watched process must be seen stopped.
// It covers a late released line (20 ms), the release's retries (25 ms)
// and a busy machine's delays, so a program that is merely slow is never
// cut short.
inline constexpr int guardian_margin_ms = 250;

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
    // program has not stood down by then, or, without a deadline, once
    // `watched` (0: none) has been seen stopped for guardian_margin_ms. A
    // round trip: true once the guardian has answered; false when it is
    // gone, does not answer within a second, or is not in a process group of
    // its own (group_refused()): then press nothing.
    bool arm(std::optional<timespec> release_by, pid_t watched = 0) noexcept;

    // The deadline of an armed guardian, given once the press byte is
    // written (a word without an answer: the hold has begun). It replaces
    // the watch of arm().
    void set_deadline(timespec deadline) noexcept;

    // Whether the last arm was refused because the guardian shares a
    // process group with its parent (setpgid refused); its errno.
    bool group_refused() const { return group_error_ != 0; }
    int group_error() const { return group_error_; }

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
    bool in_own_group() noexcept;

    unique_descriptor socket_;  // this end; the guardian holds the other
    pid_t guardian_ = -1;
    int setpgid_error_ = 0;  // the parent's setpgid of the child
    int group_error_ = 0;
};

}  // namespace zelk
