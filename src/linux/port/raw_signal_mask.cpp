#include "raw_signal_mask.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <climits>

namespace zelk {
namespace {

// The kernel's signal set: one bit per signal, signal N at bit N-1, in the
// first words of sigset_t.
constexpr unsigned long bits_per_word = sizeof(unsigned long) * CHAR_BIT;
constexpr unsigned kernel_set_size = 64 / CHAR_BIT;

unsigned long* words(sigset_t& set)
{
    return reinterpret_cast<unsigned long*>(&set);
}

const unsigned long* words(const sigset_t& set)
{
    return reinterpret_cast<const unsigned long*>(&set);
}

}  // namespace

void add_raw_signal(sigset_t& set, int signal_number) noexcept
{
    const unsigned long bit = static_cast<unsigned long>(signal_number - 1);
    words(set)[bit / bits_per_word] |= 1UL << (bit % bits_per_word);
}

bool has_raw_signal(const sigset_t& set, int signal_number) noexcept
{
    const unsigned long bit = static_cast<unsigned long>(signal_number - 1);
    return (words(set)[bit / bits_per_word] >> (bit % bits_per_word)) & 1UL;
}

int raw_signal_mask(int how, const sigset_t* set, sigset_t* previous) noexcept
{
    return static_cast<int>(syscall(SYS_rt_sigprocmask, how, set, previous, kernel_set_size));
}

sigset_t every_signal() noexcept
{
    sigset_t every;
    sigfillset(&every);
    for (int library_signal = first_library_signal; library_signal <= last_library_signal; ++library_signal)
        add_raw_signal(every, library_signal);
    return every;
}

void block_every_signal() noexcept
{
    const sigset_t every = every_signal();
    raw_signal_mask(SIG_BLOCK, &every, nullptr);
}

every_signal_blocked::every_signal_blocked() noexcept
{
    const sigset_t every = every_signal();
    raw_signal_mask(SIG_BLOCK, &every, &previous_);
}

every_signal_blocked::~every_signal_blocked()
{
    raw_signal_mask(SIG_SETMASK, &previous_, nullptr);
}

}  // namespace zelk
