// Signals while a button may be down. From just after the port is claimed
// until its claim is released:
//   - every signal that can be caught and whose default ends the process
//     (SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, ..., the real-time ones)
//     is blocked and taken through a signalfd: the press ends at once with
//     its release, and the program then ends by the first one taken;
//   - the signals 32 and 33, which the C library keeps for itself, are
//     taken the same way (raw_signal_mask.h);
//   - SIGTSTP, SIGTTIN and SIGTTOU wait, blocked, so Ctrl+Z suspends the
//     program only once the port is left.
// A signal the caller set to be ignored (nohup, a background job) or left
// blocked stays as it was. Synchronous faults (SIGSEGV, SIGBUS, SIGILL,
// SIGFPE, SIGABRT, SIGTRAP, SIGSYS) are never blocked: they must still end a
// broken program (fault_release.h writes 255 first). SIGPIPE and SIGXFSZ are
// ignored for the whole run (ignore_write_signals). When several stop
// signals wait at once, the kernel hands over the lowest-numbered first, and
// that one is noted. Before the claim the caller's handling stands, so a stop
// signal there ends the run with nothing pressed, even while the claim waits
// for a port that another program holds.
#pragma once

#include <signal.h>

#include "unique_descriptor.h"

namespace zelk {

class stop_signals_deferred {
public:
    stop_signals_deferred();
    // Takes the stop signals that came meanwhile (the first is noted if none
    // was), then brings back the caller's handling and signal mask.
    ~stop_signals_deferred();
    stop_signals_deferred(const stop_signals_deferred&) = delete;
    stop_signals_deferred& operator=(const stop_signals_deferred&) = delete;

    // Readable while a stop signal is waiting to be taken (-1 if the
    // signalfd could not be made: then take_waiting uses sigtimedwait).
    int descriptor() const { return descriptor_.get(); }

    // Takes every stop signal waiting; notes the first ever taken. Returns
    // whether a stop signal has been noted.
    bool take_waiting();

    // Blocks the stop signals again. The C library unblocks its own two
    // (32 and 33) when the process starts its first thread.
    void block_again() noexcept;

private:
    sigset_t stop_set_{};       // what the signalfd takes
    sigset_t previous_mask_{};  // the caller's
    unique_descriptor descriptor_;
};

// The first stop signal noted, or 0.
int noted_stop_signal();

// From here on a write to a closed pipe or past the file-size limit only
// fails, which the event log notes: a reader that went away before the
// press (`zelk_ctrl -v -p 1 | true`) must not stop it, nor change the exit
// status given by the press. Set at the start of the run.
void ignore_write_signals();

// Ends the process by the noted signal with its default action, so the
// caller's shell sees what stopped it; returns when none was noted.
void end_by_noted_signal();

}  // namespace zelk
