// Closing every descriptor of a forked child but the few it works with,
// the standard ones included, so that it holds no pipe's reader waiting and
// no terminal or socket open. close_range does it in one call; where that is
// refused (kernels before 5.9 answer ENOSYS, container seccomp profiles
// ENOSYS or EPERM), the open ones listed in /proc/self/fd are closed one by
// one, and without /proc every number up to the descriptor limit.
// Async-signal-safe: usable in the fork of a threaded process.
#pragma once

namespace zelk {

// Closes every descriptor but `keep_a` and `keep_b` (any order, may be equal).
void close_all_descriptors_but(int keep_a, int keep_b) noexcept;

}  // namespace zelk
