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

// Blocks every signal that can be blocked, on the calling thread.
void block_every_signal() noexcept;

}  // namespace zelk
