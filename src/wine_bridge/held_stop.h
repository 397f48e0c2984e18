// Ctrl+Z during a hold waits for the release, as the Linux program's does.
// The window job stopped by SIGTSTP would stop the Windows program with a
// button down until SIGCONT; the keeper cannot help, since it is the program
// that times the hold and writes the release. So while the keeper says a
// line is low, SIGTSTP only notes that a stop was asked for; once the lines
// are high the caller's handling comes back and the noted stop is taken.
//
// Only SIGTSTP: SIGTTIN and SIGTTOU, which a background job's own terminal
// access raises, cannot be caught without the kernel raising them again at
// once, and a signal that cannot be caught (SIGSTOP) cannot be held back.
// A SIGTSTP the caller ignores stays ignored.
#pragma once

namespace zelk::held_stop {

// Told after each access whether a line is low.
void lines_low(bool low) noexcept;

}  // namespace zelk::held_stop
