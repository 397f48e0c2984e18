#include "stop_signals.h"

#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <tuple>

namespace zelk {
namespace {

// Signals whose default ends the process but that come from outside; the
// real-time ones are added from SIGRTMIN to SIGRTMAX.
constexpr std::array terminating_signals{SIGHUP,  SIGINT,  SIGQUIT,   SIGUSR1, SIGUSR2, SIGALRM, SIGTERM,
                                         SIGSTKFLT, SIGVTALRM, SIGPROF, SIGIO, SIGPWR, SIGXCPU};
constexpr std::array ignored_signals{SIGPIPE, SIGXFSZ};
constexpr std::array suspending_signals{SIGTSTP, SIGTTIN, SIGTTOU};

volatile sig_atomic_t noted = 0;

bool left_as_the_caller_set(int signal_number, const sigset_t& caller_mask)
{
    struct sigaction current {};
    sigaction(signal_number, nullptr, &current);
    return current.sa_handler == SIG_IGN || sigismember(&caller_mask, signal_number);
}

sigset_t stop_signals_of_the_caller(const sigset_t& caller_mask)
{
    sigset_t set;
    sigemptyset(&set);
    auto add = [&](int signal_number) {
        if (!left_as_the_caller_set(signal_number, caller_mask))
            sigaddset(&set, signal_number);
    };
    for (const int signal_number : terminating_signals)
        add(signal_number);
    for (int signal_number = SIGRTMIN; signal_number <= SIGRTMAX; ++signal_number)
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
    static_assert(ignored_signals.size() == std::tuple_size_v<decltype(previous_ignored_)>);
    sigprocmask(SIG_SETMASK, nullptr, &previous_mask_);
    stop_set_ = stop_signals_of_the_caller(previous_mask_);

    sigset_t blocked = stop_set_;
    for (const int signal_number : suspending_signals)
        sigaddset(&blocked, signal_number);
    sigprocmask(SIG_BLOCK, &blocked, nullptr);

    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    for (std::size_t i = 0; i < ignored_signals.size(); ++i)
        sigaction(ignored_signals[i], &ignore, &previous_ignored_[i]);

    descriptor_ = signalfd(-1, &stop_set_, SFD_NONBLOCK | SFD_CLOEXEC);
}

stop_signals_deferred::~stop_signals_deferred()
{
    // Taken now, the stop signals that came after the first cannot end the
    // run by their own number once the mask comes back.
    take_waiting();
    if (descriptor_ >= 0)
        close(descriptor_);
    for (std::size_t i = 0; i < ignored_signals.size(); ++i)
        sigaction(ignored_signals[i], &previous_ignored_[i], nullptr);
    sigprocmask(SIG_SETMASK, &previous_mask_, nullptr);
}

bool stop_signals_deferred::take_waiting()
{
    if (descriptor_ >= 0) {
        signalfd_siginfo taken{};
        while (read(descriptor_, &taken, sizeof taken) == static_cast<ssize_t>(sizeof taken))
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
    for (const int signal_number : ignored_signals)
        signal(signal_number, SIG_IGN);
}

void end_by_noted_signal()
{
    if (noted == 0)
        return;
    std::fflush(nullptr);
    signal(noted, SIG_DFL);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, noted);
    sigprocmask(SIG_UNBLOCK, &only, nullptr);
    raise(noted);
}

}  // namespace zelk
