#include "stop_signals.h"

#include <signal.h>

#include <array>
#include <cstdio>

namespace zelk {
namespace {

constexpr std::array stop_signal_numbers{SIGINT, SIGTERM, SIGHUP};
volatile sig_atomic_t noted = 0;
std::array<struct sigaction, stop_signal_numbers.size()> previous{};

void note(int signal_number)
{
    if (noted == 0)
        noted = signal_number;
}

}  // namespace

stop_signals_noted::stop_signals_noted()
{
    struct sigaction action {};
    action.sa_handler = note;
    sigemptyset(&action.sa_mask);
    // Port writes restart; the hold's clock_nanosleep returns EINTR anyway.
    action.sa_flags = SA_RESTART;
    for (std::size_t i = 0; i < stop_signal_numbers.size(); ++i)
        sigaction(stop_signal_numbers[i], &action, &previous[i]);
}

stop_signals_noted::~stop_signals_noted()
{
    for (std::size_t i = 0; i < stop_signal_numbers.size(); ++i)
        sigaction(stop_signal_numbers[i], &previous[i], nullptr);
}

int noted_stop_signal()
{
    return noted;
}

void end_by_noted_signal()
{
    if (noted == 0)
        return;
    std::fflush(nullptr);
    signal(noted, SIG_DFL);
    raise(noted);
}

}  // namespace zelk
