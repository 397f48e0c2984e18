#include "fault_release.h"

#include "press_sequence.h"

namespace zelk {
namespace {

constexpr std::array fault_signals{SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS};

volatile sig_atomic_t port = -1;
volatile sig_atomic_t armed = 0;
raw_line_writer volatile writer = nullptr;

void release_then_end(int signal_number)
{
    if (armed != 0 && port >= 0 && writer != nullptr)
        writer(port, release_byte);
    // The handler was one-shot: raised again, the signal takes its default
    // action as soon as the handler returns (a fault would simply recur).
    raise(signal_number);
}

}  // namespace

fault_release::fault_release(int port_descriptor, raw_line_writer write) noexcept
{
    writer = write;
    static_assert(fault_signals.size() == std::tuple_size_v<decltype(previous_)>);
    port = port_descriptor;
    struct sigaction handler {};
    handler.sa_handler = release_then_end;
    handler.sa_flags = SA_RESETHAND;
    sigemptyset(&handler.sa_mask);
    for (std::size_t i = 0; i < fault_signals.size(); ++i) {
        sigaction(fault_signals[i], nullptr, &previous_[i]);
        // What the caller ignored stays ignored.
        if (previous_[i].sa_handler != SIG_IGN)
            sigaction(fault_signals[i], &handler, nullptr);
    }
}

fault_release::~fault_release()
{
    for (std::size_t i = 0; i < fault_signals.size(); ++i)
        sigaction(fault_signals[i], &previous_[i], nullptr);
    armed = 0;
    port = -1;
}

void fault_release::arm() noexcept
{
    armed = 1;
}

void fault_release::disarm() noexcept
{
    armed = 0;
}

}  // namespace zelk
