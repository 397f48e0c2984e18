#include "stop_signals.h"

#include <signal.h>
#include <sys/signalfd.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <ctime>

#include "raw_signal_mask.h"

namespace zelk {
namespace {

// Signals whose default ends the process but that come from outside; the
// real-time ones are added from SIGRTMIN to SIGRTMAX, and the two below
// SIGRTMIN that the C library keeps for itself (raw_signal_mask.h).
constexpr std::array terminating_signals{SIGHUP,  SIGINT,  SIGQUIT,   SIGUSR1, SIGUSR2, SIGALRM, SIGTERM,
                                         SIGSTKFLT, SIGVTALRM, SIGPROF, SIGIO, SIGPWR, SIGXCPU};
constexpr std::array write_signals{SIGPIPE, SIGXFSZ};
constexpr std::array suspending_signals{SIGTSTP, SIGTTIN, SIGTTOU};

volatile sig_atomic_t noted = 0;

// The kernel's own sigaction, for the signals the C library will not show.
struct kernel_sigaction {
    void (*handler)(int);
    unsigned long flags;
    void (*restorer)();
    unsigned long mask;
};

bool ignored(int signal_number)
{
    kernel_sigaction current{};
    return syscall(SYS_rt_sigaction, signal_number, nullptr, &current, sizeof current.mask) == 0
        && current.handler == SIG_IGN;
}

bool left_as_the_caller_set(int signal_number, const sigset_t& caller_mask)
{
    return ignored(signal_number) || has_raw_signal(caller_mask, signal_number);
}

sigset_t stop_signals_of_the_caller(const sigset_t& caller_mask)
{
    sigset_t set;
    sigemptyset(&set);
    auto add = [&](int signal_number) {
        if (!left_as_the_caller_set(signal_number, caller_mask))
            add_raw_signal(set, signal_number);
    };
    for (const int signal_number : terminating_signals)
        add(signal_number);
    for (int signal_number = first_library_signal; signal_number <= SIGRTMAX; ++signal_number)
        add(signal_number);
    return set;
}

void note(int signal_number)
{
    if (noted == 0 && signal_number > 0)
        noted = signal_number;
}

}  // namespace

stop_signals_deferred::stop_signals_deferred()
{
    sigemptyset(&previous_mask_);
    raw_signal_mask(SIG_SETMASK, nullptr, &previous_mask_);
    stop_set_ = stop_signals_of_the_caller(previous_mask_);

    sigset_t blocked = stop_set_;
    for (const int signal_number : suspending_signals)
        sigaddset(&blocked, signal_number);
    raw_signal_mask(SIG_BLOCK, &blocked, nullptr);

    descriptor_.reset(signalfd(-1, &stop_set_, SFD_NONBLOCK | SFD_CLOEXEC));
}

stop_signals_deferred::~stop_signals_deferred()
{
    // Taken now, the stop signals that came after the first cannot end the
    // run by their own number once the mask comes back.
    take_waiting();
    descriptor_.reset();
    raw_signal_mask(SIG_SETMASK, &previous_mask_, nullptr);
}

void stop_signals_deferred::block_again() noexcept
{
    raw_signal_mask(SIG_BLOCK, &stop_set_, nullptr);
}

bool stop_signals_deferred::take_waiting()
{
    if (descriptor_) {
        signalfd_siginfo taken{};
        while (read(descriptor_.get(), &taken, sizeof taken) == static_cast<ssize_t>(sizeof taken))
            note(static_cast<int>(taken.ssi_signo));
    } else {
        const timespec no_wait{};
        for (int taken; (taken = sigtimedwait(&stop_set_, nullptr, &no_wait)) > 0;)
            note(taken);
    }
    return noted != 0;
}

int noted_stop_signal()
{
    return noted;
}

void ignore_write_signals()
{
    for (const int signal_number : write_signals)
        signal(signal_number, SIG_IGN);
}

void end_by_noted_signal()
{
    if (noted == 0)
        return;
    std::fflush(nullptr);
    // The kernel's own call: the C library refuses 32 and 33, and may have
    // put a handler of its own on 33 once a thread was started.
    const kernel_sigaction default_action{SIG_DFL, 0, nullptr, 0};
    syscall(SYS_rt_sigaction, noted, &default_action, nullptr, sizeof default_action.mask);
    sigset_t only;
    sigemptyset(&only);
    add_raw_signal(only, noted);
    // Sent by the system call too: the C library's raise refuses 32 and 33.
    syscall(SYS_tgkill, getpid(), gettid(), noted);
    raw_signal_mask(SIG_UNBLOCK, &only, nullptr);
}

}  // namespace zelk
