// Signal masks as the kernel knows them. The C library keeps signals 32 and
// 33 for its own threads and leaves them out of every set it builds and
// every mask it sets, yet their default action still ends the process: to
// hold them back while a button is down, the mask is set by the system call
// itself. Everything here is async-signal-safe.
#pragma once

#include <signal.h>

namespace zelk {

// The signals the C library keeps for itself (32 and 33 on glibc).
inline constexpr int first_library_signal = 32;
inline constexpr int last_library_signal = 33;

// `set` with `signal_number` added, whatever the C library thinks of it.
void add_raw_signal(sigset_t& set, int signal_number) noexcept;
bool has_raw_signal(const sigset_t& set, int signal_number) noexcept;

// rt_sigprocmask on the calling thread, unfiltered.
int raw_signal_mask(int how, const sigset_t* set, sigset_t* previous) noexcept;

// Every signal that can be blocked, 32 and 33 included.
sigset_t every_signal() noexcept;

// Blocks every signal that can be blocked, on the calling thread, for good
// (a thread or process that takes none).
void block_every_signal() noexcept;

// Every signal blocked on the calling thread for as long as this lives
// (while a library starts a thread of its own, which inherits the mask).
class every_signal_blocked {
public:
    every_signal_blocked() noexcept;
    ~every_signal_blocked();
    every_signal_blocked(const every_signal_blocked&) = delete;
    every_signal_blocked& operator=(const every_signal_blocked&) = delete;

private:
    sigset_t previous_{};
};

}  // namespace zelk
