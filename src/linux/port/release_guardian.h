// The release of a pressed button by a process other than the one that
// pressed it. Nothing inside a dying process can release the button (SIGKILL,
// the OOM killer), so a small guardian, forked once the port is claimed,
// shares the claimed ppdev descriptor (the claim belongs to the open file,
// not to the process) and waits on a pipe. When the pipe reads end-of-file
// while the press is armed, the program has vanished mid-press: the
// guardian writes 255 and ends, and with it the last descriptor of the
// claim, which the kernel then releases.
#pragma once

#include <sys/types.h>

#include "parallel_port.h"
#include "raw_release.h"

namespace zelk {

class release_guardian {
public:
    // Forks the guardian for the lines behind `port_descriptor`, which it
    // releases with `write` (the parallel port's, or a USB chip's); false
    // (errno set) when it cannot be started.
    bool start(int port_descriptor, raw_line_writer write = write_port_data) noexcept;
    // From here until stand_down, the program's end releases the button.
    void arm() noexcept;
    // The program released (or never pressed): the guardian ends without a write.
    void stand_down() noexcept;
    // Without stand_down the guardian takes the program's end as a vanishing.
    ~release_guardian();

private:
    void tell(char word) noexcept;
    void reap() noexcept;

    int pipe_ = -1;  // the write end; the guardian reads the other
    pid_t guardian_ = -1;
};

}  // namespace zelk
