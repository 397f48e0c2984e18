#include "log_line_thread.h"

#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "event_log.h"
#include "monotonic_time.h"
#include "raw_signal_mask.h"
#include "unique_descriptor.h"

namespace zelk {
namespace {

// A press logs two lines; a few more slots cost nothing.
constexpr unsigned slot_count = 4;
constexpr std::size_t longest_line = 255;
constexpr std::size_t thread_stack_size = 64 * 1024;
constexpr long grace_after_release_ms = 500;

struct line_slot {
    char text[longest_line];
    std::size_t length;
    int result;     // 0, or the errno of the failed write
    bool reported;  // the result went to the event log already
};

// One press per run, so one writer: its state is static, and outlives a
// thread that is left blocked in a write when the run ends.
struct writer_state {
    std::array<line_slot, slot_count> slots;
    std::atomic<unsigned> handed{0};    // lines handed over
    std::atomic<unsigned> finished{0};  // lines the thread is done with
    std::atomic<bool> closing{false};
    unique_descriptor wake;        // eventfd: a line for the thread, or the end
    unique_descriptor line_done;   // eventfd: the thread finished a line
    unique_descriptor descriptor;  // the thread's own copy of the log's descriptor
    pthread_t thread{};
};

writer_state state;

void signal_event(int event) noexcept
{
    const std::uint64_t one = 1;
    while (write(event, &one, sizeof one) < 0 && errno == EINTR) {
    }
}

void drain_event(int event) noexcept
{
    std::uint64_t count = 0;
    while (read(event, &count, sizeof count) < 0 && errno == EINTR) {
    }
}

// Blocks as long as the descriptor does: that is this thread's whole job.
int write_whole(int descriptor, const char* text, std::size_t length) noexcept
{
    while (length > 0) {
        const ssize_t written = write(descriptor, text, length);
        if (written < 0 && errno == EAGAIN) {  // a non-blocking descriptor we were given
            pollfd watched{descriptor, POLLOUT, 0};
            poll(&watched, 1, -1);
            continue;
        }
        if (written < 0 && errno == EINTR)
            continue;
        if (written < 0)
            return errno;
        text += written;
        length -= static_cast<std::size_t>(written);
    }
    return 0;
}

void* write_lines(void*)
{
    // The C library lets its own two (32 and 33) through in a new thread.
    block_every_signal();
    for (;;) {
        drain_event(state.wake.get());
        while (state.finished.load(std::memory_order_acquire) < state.handed.load(std::memory_order_acquire)) {
            line_slot& slot = state.slots[state.finished.load() % slot_count];
            slot.result = write_whole(state.descriptor.get(), slot.text, slot.length);
            state.finished.fetch_add(1, std::memory_order_release);
            signal_event(state.line_done.get());
        }
        if (state.closing.load(std::memory_order_acquire))
            return nullptr;
    }
}

bool line_finished(unsigned index)
{
    return state.finished.load(std::memory_order_acquire) > index;
}

void close_state_descriptors()
{
    state.wake.reset();
    state.line_done.reset();
    state.descriptor.reset();
}

}  // namespace

bool log_line_thread::start(stop_signals_deferred& signals) noexcept
{
    if (!verbose)
        return true;
    signals_ = &signals;
    std::fflush(log_stream);  // what the stream still holds goes first
    const int log_descriptor = fileno(log_stream);
    state.descriptor.reset(log_descriptor >= 0 ? fcntl(log_descriptor, F_DUPFD_CLOEXEC, 3) : -1);
    if (log_descriptor < 0)
        errno = EBADF;
    state.wake.reset(eventfd(0, EFD_CLOEXEC));
    state.line_done.reset(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!state.descriptor || !state.wake || !state.line_done) {
        const int error = errno;
        close_state_descriptors();
        errno = error;
        return false;
    }
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, thread_stack_size);
    // Every signal is the press thread's to take: the thread starts with
    // them all blocked, so none reaches it before it could block them.
    const int created = [&] {
        const every_signal_blocked while_starting;
        return pthread_create(&state.thread, &attributes, write_lines, nullptr);
    }();
    pthread_attr_destroy(&attributes);
    if (created != 0) {
        close_state_descriptors();
        errno = created;
        return false;
    }
    started_ = true;
    set_log_line_writer([this](std::FILE*, std::string_view line) { return hand_over(line); });
    return true;
}

int log_line_thread::hand_over(std::string_view line) noexcept
{
    const unsigned index = state.handed.load();
    if (index - state.finished.load() >= slot_count || line.size() > longest_line)
        return line_not_taken_in_time;
    line_slot& slot = state.slots[index % slot_count];
    std::memcpy(slot.text, line.data(), line.size());
    slot.length = line.size();
    slot.reported = false;
    state.handed.store(index + 1, std::memory_order_release);
    signal_event(state.wake.get());
    if (!wait_for_line(index, true))
        return 0;  // still on its way: judged at the end of the press
    slot.reported = true;
    return slot.result;
}

// Until the line is written, the deadline passes (none: without end) or,
// when `stop_signals_cut` holds, a stop signal is waiting.
bool log_line_thread::wait_for_line(unsigned index, bool stop_signals_cut) noexcept
{
    for (;;) {
        if (line_finished(index))
            return true;
        if (stop_signals_cut && signals_->take_waiting())
            return false;
        const std::optional<timespec> allowed = deadline_ ? std::optional(time_until(*deadline_)) : std::nullopt;
        pollfd watched[] = {{state.line_done.get(), POLLIN, 0}, {stop_signals_cut ? signals_->descriptor() : -1, POLLIN, 0}};
        const int ready = ppoll(watched, 2, allowed ? &*allowed : nullptr, nullptr);
        if (ready < 0 && errno != EINTR)
            return line_finished(index);
        if (watched[0].revents != 0) {
            std::uint64_t count = 0;
            [[maybe_unused]] const ssize_t got = read(state.line_done.get(), &count, sizeof count);
        }
        if (ready == 0)
            return line_finished(index);
    }
}

log_line_thread::~log_line_thread()
{
    if (!started_)
        return;
    set_log_line_writer({});
    // The button is released: the lines still on their way may take a
    // while longer (a busy machine may not have run the thread yet), but
    // not after a stop signal, which asks for the end at once.
    const timespec grace_end = later_by(monotonic_now(), noted_stop_signal() != 0 ? 0 : grace_after_release_ms);
    if (!deadline_ || before(*deadline_, grace_end))
        deadline_ = grace_end;
    const unsigned handed = state.handed.load();
    if (handed > 0)
        wait_for_line(handed - 1, false);
    for (unsigned index = 0; index < handed; ++index) {
        line_slot& slot = state.slots[index % slot_count];
        if (slot.reported)
            continue;
        const int result = line_finished(index) ? slot.result : line_not_taken_in_time;
        if (result != 0)
            record_failed_log_line(result);
    }
    state.closing.store(true, std::memory_order_release);
    signal_event(state.wake.get());
    if (state.finished.load() == handed) {
        pthread_join(state.thread, nullptr);
        close_state_descriptors();
    } else {
        // Blocked in a write that may never end: left to end with the process.
        pthread_detach(state.thread);
    }
}

}  // namespace zelk
