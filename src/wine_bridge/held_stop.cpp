#include "held_stop.h"

#include <signal.h>
#include <unistd.h>

#include <mutex>

namespace zelk::held_stop {
namespace {

volatile sig_atomic_t stop_asked = 0;

// It may run on any of the program's threads, in the middle of Windows
// code: a store, nothing else.
void note_stop(int)
{
    stop_asked = 1;
}

std::mutex lock;
bool holding = false;
struct sigaction callers {};

void hold_back() noexcept
{
    struct sigaction current {};
    if (sigaction(SIGTSTP, nullptr, &current) != 0 || current.sa_handler == SIG_IGN)
        return;
    struct sigaction noting {};
    noting.sa_handler = note_stop;
    noting.sa_flags = SA_RESTART;
    sigemptyset(&noting.sa_mask);
    if (sigaction(SIGTSTP, &noting, &callers) == 0)
        holding = true;
}

void let_go() noexcept
{
    sigaction(SIGTSTP, &callers, nullptr);
    holding = false;
    if (stop_asked != 0) {
        stop_asked = 0;
        kill(getpid(), SIGTSTP);  // taken now, as the caller would have taken it
    }
}

}  // namespace

void lines_low(bool low) noexcept
{
    const std::lock_guard hold(lock);
    if (low && !holding)
        hold_back();
    else if (!low && holding)
        let_go();
}

}  // namespace zelk::held_stop
