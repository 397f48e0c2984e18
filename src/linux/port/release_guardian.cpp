#include "release_guardian.h"

#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "monotonic_time.h"
#include "raw_signal_mask.h"

namespace zelk {
namespace {

constexpr char arm_word = 'a';
constexpr char stand_down_word = 'd';

// What arms the guardian: the word and the moment it releases by itself.
struct arm_message {
    char word = arm_word;
    bool has_deadline = false;
    std::int64_t seconds = 0;
    std::int64_t nanoseconds = 0;
};

// A guardian is a fork and a few system calls away from answering; one
// that has not answered in a second (stopped, or starved beyond any press's
// use) cannot be counted on.
constexpr long arm_answer_ms = 1000;
// After the stand-down word a guardian ends in microseconds; one that has
// not ended by this is stopped or starved, and is killed.
constexpr long stand_down_wait_ms = 100;
// After a vanishing (the program's own release refused, or never written)
// the guardian tries the release again for 25 ms; the program waits for
// that, but never without end.
constexpr long release_wait_ms = 500;

// Closes every descriptor but `keep_a` and `keep_b` (a < b), standard ones
// included: the guardian must not hold a pipe's reader waiting or a
// terminal open.
void close_all_but(unsigned keep_a, unsigned keep_b)
{
    if (keep_a > 0)
        syscall(SYS_close_range, 0u, keep_a - 1, 0u);
    if (keep_b > keep_a + 1)
        syscall(SYS_close_range, keep_a + 1, keep_b - 1, 0u);
    syscall(SYS_close_range, keep_b + 1, ~0u, 0u);
}

void keep_only(int port, int words)
{
    if (port < words)
        close_all_but(static_cast<unsigned>(port), static_cast<unsigned>(words));
    else
        close_all_but(static_cast<unsigned>(words), static_cast<unsigned>(port));
}

bool passed(const timespec& deadline)
{
    return !before(monotonic_now(), deadline);
}

// Only system calls from here on: the process that forked may have other
// threads, whose locks the child inherits held.
[[noreturn]] void guard(int port, int words, raw_line_writer write)
{
    // Its own name and its own group, before anything else (the parent
    // sets the group too, whichever comes first): no signal of the
    // program's process group (Ctrl+C, a supervisor's kill of the group,
    // timeout's) and no `pkill zelk_ctrl` reaches the guardian; it ends
    // when its work is done.
    prctl(PR_SET_NAME, guardian_process_name, 0, 0, 0);
    setpgid(0, 0);
    block_every_signal();
    keep_only(port, words);
    bool armed = false;
    std::optional<timespec> release_by;
    for (;;) {
        pollfd watched{words, POLLIN, 0};
        const timespec left = release_by ? time_until(*release_by) : timespec{};
        const int ready = ppoll(&watched, 1, release_by ? &left : nullptr, nullptr);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready == 0) {
            // The program has not stood down in time: it is stopped or hung
            // with the button down. Released here; still armed, since the
            // program may yet vanish without a word.
            if (release_by && passed(*release_by)) {
                release_lines(port, write);
                release_by.reset();
            }
            continue;
        }
        arm_message message{};
        const ssize_t got = recv(words, &message, sizeof message, 0);
        if (got < 0 && errno == EINTR)
            continue;
        if (got == static_cast<ssize_t>(sizeof message) && message.word == arm_word) {
            armed = true;
            release_by.reset();
            if (message.has_deadline)
                release_by = timespec{static_cast<time_t>(message.seconds), static_cast<long>(message.nanoseconds)};
            const char answer = arm_word;
            send(words, &answer, 1, MSG_NOSIGNAL);
            continue;
        }
        if (got == 1 && message.word == stand_down_word)
            _exit(0);
        break;  // end of file, or a broken socket: the program is gone
    }
    if (armed)
        release_lines(port, write);
    _exit(0);
}

}  // namespace

bool release_guardian::start(int descriptor, raw_line_writer write) noexcept
{
    int ends[2];
    if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) != 0)
        return false;
    unique_descriptor mine(ends[0]);
    unique_descriptor theirs(ends[1]);
    const pid_t child = fork();
    if (child < 0)
        return false;
    if (child == 0)
        guard(descriptor, theirs.get(), write);
    // The job-control idiom: the parent too puts the child in its group, so
    // that nothing sent to the program's group after this line (a
    // supervisor's SIGKILL at the press byte) can reach the guardian, however
    // late the child first runs. It may have set it already, or be gone: the
    // arm's answer tells.
    setpgid(child, child);
    socket_ = std::move(mine);
    guardian_ = child;
    return true;
}

bool release_guardian::arm(std::optional<timespec> release_by) noexcept
{
    if (!socket_)
        return false;
    arm_message message{};
    if (release_by) {
        message.has_deadline = true;
        message.seconds = release_by->tv_sec;
        message.nanoseconds = release_by->tv_nsec;
    }
    ssize_t sent;
    while ((sent = send(socket_.get(), &message, sizeof message, MSG_NOSIGNAL)) < 0 && errno == EINTR) {
    }
    if (sent != static_cast<ssize_t>(sizeof message))
        return false;
    const timespec answer_by = later_by(monotonic_now(), arm_answer_ms);
    for (;;) {
        pollfd watched{socket_.get(), POLLIN, 0};
        const timespec left = time_until(answer_by);
        const int ready = ppoll(&watched, 1, &left, nullptr);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            return false;
        char answer = 0;
        const ssize_t got = recv(socket_.get(), &answer, 1, MSG_DONTWAIT);
        if (got < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        return got == 1 && answer == arm_word;
    }
}

void release_guardian::stand_down() noexcept
{
    if (guardian_ <= 0)
        return;
    if (socket_) {
        const char word = stand_down_word;
        send(socket_.get(), &word, 1, MSG_NOSIGNAL | MSG_DONTWAIT);
    }
    socket_.reset();
    if (ended_within(stand_down_wait_ms))
        return;
    kill(guardian_, SIGKILL);
    ended_within(stand_down_wait_ms);
    guardian_ = -1;  // a guardian not reaped by then ends with the process
}

release_guardian::~release_guardian()
{
    if (guardian_ <= 0)
        return;
    socket_.reset();  // end of file: armed, the guardian releases
    ended_within(release_wait_ms);
}

// Reaps the guardian if it ends within `milliseconds`.
bool release_guardian::ended_within(long milliseconds) noexcept
{
    const timespec give_up = later_by(monotonic_now(), milliseconds);
    for (;;) {
        const pid_t reaped = waitpid(guardian_, nullptr, WNOHANG);
        if (reaped == guardian_ || (reaped < 0 && errno != EINTR)) {
            guardian_ = -1;
            return true;
        }
        if (passed(give_up))
            return false;
        const timespec pause{0, 100'000};
        nanosleep(&pause, nullptr);
    }
}

}  // namespace zelk
