#include "keeper_client.h"

#include <dlfcn.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "hex_text.h"
#include "monotonic_time.h"

extern char** environ;

namespace zelk {
namespace {

constexpr int keeper_socket = 3;  // where the keeper expects its end
constexpr const char* keeper_name = "zelk-port-keeper";
// What it is called as it runs (argv[0]; the keeper takes it as its process
// name too): a `pkill zelk` or `pkill -f zelk` aimed at the program must
// reach the program, whose end the keeper answers with its release, never
// the releaser itself.
constexpr const char* keeper_process_name = "lines-keeper";

keeper::reply failed(keeper::failure why, const std::string& message)
{
    keeper::reply reply{};
    reply.value = 0xff;
    reply.why = why;
    std::snprintf(reply.message, sizeof reply.message, "%s", message.c_str());
    return reply;
}

std::string folder_of(const std::string& path)
{
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? "." : path.substr(0, slash);
}

// Beside this library as Wine loaded it, else beside the file it links to
// (a build tree).
std::string keeper_path()
{
    Dl_info self{};
    if (dladdr(reinterpret_cast<void*>(&folder_of), &self) == 0 || self.dli_fname == nullptr)
        return keeper_name;
    std::string beside = folder_of(self.dli_fname) + "/" + keeper_name;
    struct stat status {};
    if (stat(beside.c_str(), &status) == 0)
        return beside;
    char real[PATH_MAX];
    if (realpath(self.dli_fname, real) != nullptr)
        return folder_of(real) + "/" + keeper_name;
    return beside;
}

// The keeper gets its end as descriptor 3 with every signal at its default;
// it forks away at once, and the process started here is reaped here: 0,
// or the errno why it could not start (EPROTO: it refused what it was given).
int start_keeper(int keeper_end)
{
    const std::string path = keeper_path();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, keeper_end, keeper_socket);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none;
    sigset_t every;
    sigemptyset(&none);
    sigfillset(&every);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &every);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    char* const arguments[] = {const_cast<char*>(keeper_process_name), nullptr};
    pid_t started = -1;
    const int error = posix_spawn(&started, path.c_str(), &actions, &attributes, arguments, environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0)
        return error;
    int status = 0;
    while (waitpid(started, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 0 : EPROTO;
}

std::string seconds(int milliseconds)
{
    return std::to_string(milliseconds / 1000) + " s";
}

// A write that may press: any byte but 255 (every line high). Sent to a
// keeper that then ended or went silent, it may already be on the lines,
// its guardian has released it since, and a second copy to a new keeper
// would be a second press. Reads, releases and the leave are sent again.
bool presses(const keeper::request& request)
{
    return request.what == keeper::operation::write && request.value != 0xff;
}

// Said on standard error every time, as a dropped press is: the user asked
// for a press and does not know whether one was made.
keeper::reply press_not_repeated(const keeper::request& press, bool silent)
{
    keeper::reply reply = failed(keeper::failure::lost,
                                 std::string(silent ? "the port keeper was ended" : "the port keeper ended")
                                     + " before it answered the press " + hex_or_zero(press.value) + " to "
                                     + hex_or_zero(press.address) + ": it may have reached the port, and is not written "
                                       "again; the keeper's guardian released any button it held");
    reply.dropped_press = true;
    return reply;
}

}  // namespace

// Waits for a datagram from the keeper, at most `milliseconds`; a signal
// to the program (its own handlers, Ctrl+Z held back) does not cut the wait.
bool keeper_client::wait_readable(int milliseconds)
{
    const timespec answer_by = later_by(monotonic_now(), milliseconds);
    for (;;) {
        pollfd socket{socket_.get(), POLLIN, 0};
        const timespec left = time_until(answer_by);
        const int ready = ppoll(&socket, 1, &left, nullptr);
        if (ready >= 0)
            return ready > 0;  // readable, or closed by the keeper's end
        if (errno != EINTR)
            return false;
    }
}

// A socket pair, the keeper started on one end, and its greeting.
bool keeper_client::start()
{
    int ends[2];
    if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) != 0)
        return false;
    unique_descriptor own_end(ends[0]);
    unique_descriptor keeper_end(ends[1]);
    const int error = start_keeper(keeper_end.get());
    keeper_end.reset();  // the keeper's alone now: its end reads as closed when it goes
    if (error != 0) {
        errno = error;
        return false;
    }
    socket_ = std::move(own_end);
    keeper::greeting greeting{};
    if (!wait_readable(answer_patience_ms)
        || recv(socket_.get(), &greeting, sizeof greeting, MSG_DONTWAIT) != static_cast<ssize_t>(sizeof greeting)) {
        end_keeper(false);
        errno = EPROTO;
        return false;
    }
    keeper_ = greeting.keeper;
#ifdef SYS_pidfd_open
    keeper_fd_.reset(static_cast<int>(syscall(SYS_pidfd_open, keeper_, 0)));  // close-on-exec by itself
#endif
    return true;
}

// Forcibly: SIGKILL, which a stopped keeper takes too; its guardian, in a
// process group of its own, then writes 255 where a line was low.
void keeper_client::end_keeper(bool forcibly) noexcept
{
    if (forcibly && keeper_ > 0) {
        bool sent = false;
#ifdef SYS_pidfd_send_signal
        sent = keeper_fd_ && syscall(SYS_pidfd_send_signal, keeper_fd_.get(), SIGKILL, nullptr, 0) == 0;
#endif
        if (!sent && !keeper_fd_)  // no pidfd (an older kernel): by its number
            kill(keeper_, SIGKILL);
    }
    keeper_fd_.reset();
    socket_.reset();
    keeper_ = -1;
}

keeper_client::outcome keeper_client::ask(const keeper::request& request, keeper::reply& reply)
{
    if (send(socket_.get(), &request, sizeof request, MSG_NOSIGNAL) != static_cast<ssize_t>(sizeof request))
        return outcome::undelivered;
    if (!wait_readable(answer_patience_ms))
        return outcome::silent;
    ssize_t got;
    do
        got = recv(socket_.get(), &reply, sizeof reply, 0);
    while (got < 0 && errno == EINTR);
    return got == static_cast<ssize_t>(sizeof reply) ? outcome::answered : outcome::gone;
}

keeper::reply keeper_client::exchange(const keeper::request& request)
{
    const std::lock_guard hold(lock_);
    std::string what_happened;
    bool delivered = false;
    // Once to the keeper there is, once more to a new one when that one
    // has gone or stopped answering: the access is never dropped for it.
    // A press that reached a keeper is the exception (presses()).
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (!socket_ && !start())
            return failed(keeper::failure::refused,
                          "cannot start the port keeper (" + keeper_path() + "): " + std::strerror(errno));
        keeper::reply reply{};
        const outcome answer = ask(request, reply);
        if (answer == outcome::answered)
            return reply;
        if (answer == outcome::silent) {
            what_happened = "the port keeper did not answer within " + seconds(answer_patience_ms)
                + " (stopped?); it was ended, and its guardian released any button it held";
            notice_(what_happened);
        } else {
            what_happened = "the port keeper ended";
        }
        end_keeper(answer == outcome::silent);
        if (answer == outcome::undelivered)
            continue;
        delivered = true;
        if (presses(request))
            return press_not_repeated(request, answer == outcome::silent);
    }
    return failed(keeper::failure::lost, what_happened + (delivered ? "; the access may not have reached the port"
                                                                    : "; the access did not reach the port"));
}

keeper::reply keeper_client::read(std::uint16_t address)
{
    return exchange({.what = keeper::operation::read, .value = 0, .address = address});
}

keeper::reply keeper_client::write(std::uint16_t address, std::uint8_t value)
{
    return exchange({.what = keeper::operation::write, .value = value, .address = address});
}

void keeper_client::close_connection()
{
    const std::lock_guard hold(lock_);
    if (!socket_)
        return;
    const keeper::request leave{.what = keeper::operation::leave, .value = 0, .address = 0};
    keeper::reply reply{};
    const outcome answer = ask(leave, reply);
    if (answer == outcome::silent)
        notice_("the port keeper did not answer within " + seconds(answer_patience_ms)
                + " (stopped?); it was ended, and its guardian released any button it held");
    end_keeper(answer == outcome::silent);
}

}  // namespace zelk
