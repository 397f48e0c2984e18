#include "release_guardian.h"

#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>

#include "descriptors_kept.h"
#include "monotonic_time.h"
#include "process_stopped.h"
#include "process_title.h"
#include "raw_signal_mask.h"

namespace zelk {
namespace {

constexpr char arm_word = 'a';
constexpr char deadline_word = 'l';
constexpr char stand_down_word = 'd';

// What arms the guardian (arm_word) or gives its deadline (deadline_word).
struct arm_message {
    char word = arm_word;
    bool has_deadline = false;
    std::int64_t seconds = 0;
    std::int64_t nanoseconds = 0;
    std::int32_t watched = 0;  // a process whose stop releases, without a deadline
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
// How often a watched process's state is looked at: a stop is released
// between guardian_margin_ms and this much later.
constexpr long stop_look_ms = 50;

bool passed(const timespec& deadline)
{
    return !before(monotonic_now(), deadline);
}

timespec shorter(const timespec& a, const timespec& b)
{
    return before(a, b) ? a : b;
}

// What the guardian knows of its press.
class guarded_press {
public:
    guarded_press(int port, raw_line_writer write) : port_(port), write_(write) {}

    void arm(const arm_message& message)
    {
        armed_ = true;
        deadline(message);
        watched_ = message.has_deadline ? 0 : message.watched;
    }

    // A known deadline is the rule: the watch ends.
    void deadline(const arm_message& message)
    {
        release_by_.reset();
        if (message.has_deadline) {
            release_by_ = timespec{static_cast<time_t>(message.seconds), static_cast<long>(message.nanoseconds)};
            watched_ = 0;
        }
        stopped_since_.reset();
    }

    // How long the next wait may last; nullptr: until a word comes.
    const timespec* wait_for(timespec& left) const
    {
        if (!release_by_ && !watching())
            return nullptr;
        const timespec look{0, stop_look_ms * 1'000'000};
        left = release_by_ ? time_until(*release_by_) : look;
        if (watching())
            left = shorter(left, look);
        return &left;
    }

    // The wait ended without a word: the deadline, or the watched process.
    // Released here; still armed, since the program may yet vanish without
    // a word.
    void time_passed()
    {
        if (release_by_ && passed(*release_by_)) {
            release_lines(port_, write_);
            release_by_.reset();
        }
        if (!watching())
            return;
        if (!process_stopped(watched_)) {
            stopped_since_.reset();
            return;
        }
        if (!stopped_since_)
            stopped_since_ = monotonic_now();
        else if (passed(later_by(*stopped_since_, guardian_margin_ms))) {
            release_lines(port_, write_);
            watched_ = 0;
        }
    }

    // The program has gone without a stand-down.
    void vanished()
    {
        if (armed_)
            release_lines(port_, write_);
    }

private:
    bool watching() const { return armed_ && !release_by_ && watched_ > 0; }

    const int port_;
    const raw_line_writer write_;
    bool armed_ = false;
    std::optional<timespec> release_by_;
    pid_t watched_ = 0;
    std::optional<timespec> stopped_since_;
};

// Only system calls from here on: the process that forked may have other
// threads, whose locks the child inherits held.
[[noreturn]] void guard(int port, int words, raw_line_writer write)
{
    // Its own group, name and command line, before anything else (the
    // parent sets the group too, whichever comes first): no signal of the
    // program's process group (Ctrl+C, a supervisor's kill of the group,
    // timeout's) and no pkill aimed at the program reaches the guardian; it
    // ends when its work is done.
    setpgid(0, 0);
    set_process_title(guardian_process_name);
    block_every_signal();
    close_all_descriptors_but(port, words);
    guarded_press press(port, write);
    for (;;) {
        pollfd watched{words, POLLIN, 0};
        timespec left{};
        const int ready = ppoll(&watched, 1, press.wait_for(left), nullptr);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready == 0) {
            press.time_passed();
            continue;
        }
        arm_message message{};
        const ssize_t got = recv(words, &message, sizeof message, 0);
        if (got < 0 && errno == EINTR)
            continue;
        if (got == static_cast<ssize_t>(sizeof message) && message.word == arm_word) {
            press.arm(message);
            const char answer = arm_word;
            send(words, &answer, 1, MSG_NOSIGNAL);
            continue;
        }
        if (got == static_cast<ssize_t>(sizeof message) && message.word == deadline_word) {
            press.deadline(message);
            continue;
        }
        if (got == 1 && message.word == stand_down_word)
            _exit(0);
        break;  // end of file, or a broken socket: the program is gone
    }
    press.vanished();
    _exit(0);
}

bool send_whole(int socket, const arm_message& message)
{
    ssize_t sent;
    while ((sent = send(socket, &message, sizeof message, MSG_NOSIGNAL)) < 0 && errno == EINTR) {
    }
    return sent == static_cast<ssize_t>(sizeof message);
}

arm_message with_deadline(char word, std::optional<timespec> release_by)
{
    arm_message message{};
    message.word = word;
    if (release_by) {
        message.has_deadline = true;
        message.seconds = release_by->tv_sec;
        message.nanoseconds = release_by->tv_nsec;
    }
    return message;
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
    setpgid_error_ = setpgid(child, child) == 0 ? 0 : errno;
    socket_ = std::move(mine);
    guardian_ = child;
    return true;
}

bool release_guardian::arm(std::optional<timespec> release_by, pid_t watched) noexcept
{
    group_error_ = 0;
    if (!socket_)
        return false;
    arm_message message = with_deadline(arm_word, release_by);
    message.watched = static_cast<std::int32_t>(watched);
    if (!send_whole(socket_.get(), message))
        return false;
    const timespec answer_by = later_by(monotonic_now(), arm_answer_ms);
    for (;;) {
        pollfd watched_socket{socket_.get(), POLLIN, 0};
        const timespec left = time_until(answer_by);
        const int ready = ppoll(&watched_socket, 1, &left, nullptr);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            return false;
        char answer = 0;
        const ssize_t got = recv(socket_.get(), &answer, 1, MSG_DONTWAIT);
        if (got < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (got != 1 || answer != arm_word)
            return false;
        return in_own_group();
    }
}

// Once the guardian has answered it has set its group, if it could: one
// still in the program's group would die with it (a supervisor's SIGKILL of
// the group at the press byte), so it is no guardian.
bool release_guardian::in_own_group() noexcept
{
    if (getpgid(guardian_) == guardian_)
        return true;
    const int error = setpgid_error_ != 0 ? setpgid_error_ : EPERM;
    stand_down();  // armed, its end would write a needless 255
    group_error_ = error;
    errno = error;
    return false;
}

void release_guardian::set_deadline(timespec deadline) noexcept
{
    if (socket_)
        send_whole(socket_.get(), with_deadline(deadline_word, deadline));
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
