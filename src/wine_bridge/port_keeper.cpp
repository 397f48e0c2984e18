// zelk-port-keeper: owns the parallel ports for one Windows program under
// Wine, outside the Wine process, so that no way of ending that program
// (SIGKILL, wineserver -k, a lost display) can leave a button pressed. The
// Wine port library starts it with one end of a socket pair as descriptor 3
// and sends it every register access (keeper_protocol.h); when the library's
// end closes, for whatever reason, the keeper writes 255 where a button is
// down, gives the ports back and ends.
//
// Only the process that made the socket pair can reach the keeper: there is
// no name in the file system to connect to, and the peer's credentials are
// checked all the same. A descriptor 3 that is not one end of an unnamed
// SOCK_SEQPACKET pair is refused before anything else (a datagram socket,
// say, would never tell the keeper that its client has gone), and so is a
// request of the wrong size or of an operation the keeper does not know:
// it is answered as refused and never acted on.
//
// Each press is guarded by the lines library's release guardian
// (press_guard.h), so that the keeper's own end (SIGKILL, the OOM killer)
// cannot leave a line low either.
//
// The settings file is the Windows program's own: ./ZELK4p.ini of the
// folder the keeper starts in, which is the Wine process's Unix current
// folder, the one the program was started in (Wine keeps the Windows current
// folder apart and never changes the Unix one). Read once, as the program
// reads it once: a `usb device` line makes the data register at the port
// address that chip's pins (port_registers.h).
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "keeper_protocol.h"
#include "monotonic_time.h"
#include "port_registers.h"
#include "port_settings.h"
#include "settings.h"

namespace {

using namespace zelk;

constexpr int client = 3;
// How long an access waits for a port that another program holds: longer
// than a press and the idle time after it, short enough that a click on a
// port held elsewhere is said while the user still waits for it.
constexpr long claim_patience_ms = 2000;
constexpr long claim_interruption_ms = 20;

void on_alarm(int) {}

// A claim's wait is interrupted every few milliseconds, so the keeper can
// give up on a port held elsewhere; only the claim's wait, so no other
// request to the port is ever interrupted.
class interrupted_claims final : public claim_patience {
public:
    interrupted_claims()
    {
        struct sigaction handler {};
        handler.sa_handler = on_alarm;  // no SA_RESTART: the claim's ioctl returns EINTR
        sigemptyset(&handler.sa_mask);
        sigaction(SIGALRM, &handler, nullptr);
    }

    void start_waiting() override
    {
        give_up_ = later_by(monotonic_now(), claim_patience_ms);
        const itimerval every{{0, claim_interruption_ms * 1000}, {0, claim_interruption_ms * 1000}};
        setitimer(ITIMER_REAL, &every, nullptr);
    }

    bool keep_waiting() override
    {
        return before(monotonic_now(), give_up_);
    }

    void stop_waiting() override
    {
        const itimerval off{};
        setitimer(ITIMER_REAL, &off, nullptr);
    }

private:
    timespec give_up_{};
};

keeper::reply reply_of(const port_registers& registers, const port_registers::access& done)
{
    keeper::reply reply{};
    reply.value = done.value;
    reply.why = done.why;
    reply.dropped_press = done.dropped_press;
    reply.line_low = registers.line_low();
    std::snprintf(reply.message, sizeof reply.message, "%s", done.message.c_str());
    return reply;
}

keeper::reply answer(port_registers& registers, const keeper::request& request)
{
    const port_registers::access done = request.what == keeper::operation::write
        ? registers.write(request.address, request.value)
        : registers.read(request.address);
    return reply_of(registers, done);
}

// Neither read nor acted on: the port is not touched for a request the
// keeper does not understand.
keeper::reply refusal(const port_registers& registers, ssize_t size, std::uint8_t what)
{
    char text[keeper::longest_message];
    std::snprintf(text, sizeof text, "the port keeper refused a request it does not know (%zd bytes, operation %u)",
                  size, static_cast<unsigned>(what));
    return reply_of(registers, {.value = 0xff, .why = keeper::failure::refused, .message = text,
                                .dropped_press = false});
}

bool known(keeper::operation what)
{
    return what == keeper::operation::read || what == keeper::operation::write || what == keeper::operation::leave;
}

bool unnamed(int descriptor, int (*name_of)(int, sockaddr*, socklen_t*))
{
    sockaddr_un name{};
    socklen_t size = sizeof name;
    return name_of(descriptor, reinterpret_cast<sockaddr*>(&name), &size) == 0 && name.sun_family == AF_UNIX
        && size == sizeof(sa_family_t);
}

// One end of a pair made by socketpair(AF_UNIX, SOCK_SEQPACKET): a local
// socket of that type, connected, with no name at either end.
bool is_socket_pair_end(int descriptor)
{
    int type = 0;
    socklen_t size = sizeof type;
    return getsockopt(descriptor, SOL_SOCKET, SO_TYPE, &type, &size) == 0 && type == SOCK_SEQPACKET
        && unnamed(descriptor, getsockname) && unnamed(descriptor, getpeername);
}

// What the keeper is started with: its socket pair's end, made by a process
// of its own user. Said on standard error (the program's) before it forks.
bool acceptable_client()
{
    if (!is_socket_pair_end(client)) {
        std::fprintf(stderr, "zelk-port-keeper: descriptor 3 is not one end of a SOCK_SEQPACKET socket pair; "
                             "the keeper is started by the Wine port library\n");
        return false;
    }
    ucred peer{};
    socklen_t size = sizeof peer;
    if (getsockopt(client, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 || peer.uid != getuid()) {
        std::fprintf(stderr, "zelk-port-keeper: the other end of descriptor 3 belongs to another user\n");
        return false;
    }
    return true;
}

// The process at the other end of the socket (the Wine process that made
// the pair), whose stop the press's guardian watches for; 0 if unknown.
pid_t client_process()
{
    ucred peer{};
    socklen_t size = sizeof peer;
    return getsockopt(client, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 ? peer.pid : 0;
}

// Nothing but the socket and the standard descriptors: the Wine process's
// own (its server's socket among them) stay with it.
void settle_in()
{
    syscall(SYS_close_range, client + 1, ~0u, 0u);
    const int null = open("/dev/null", O_RDWR | O_CLOEXEC);
    if (null >= 0) {
        dup2(null, STDIN_FILENO);
        dup2(null, STDOUT_FILENO);
        close(null);
    }
    signal(SIGPIPE, SIG_IGN);
}

void greet()
{
    const keeper::greeting hello{.keeper = static_cast<std::int32_t>(getpid())};
    send(client, &hello, sizeof hello, MSG_NOSIGNAL);
}

// The stop signals end the keeper as its client's end does: lines high first.
int stop_signal_descriptor()
{
    sigset_t stops;
    sigemptyset(&stops);
    for (const int stop : {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGUSR1, SIGUSR2})
        sigaddset(&stops, stop);
    sigprocmask(SIG_BLOCK, &stops, nullptr);
    return signalfd(-1, &stops, SFD_CLOEXEC | SFD_NONBLOCK);
}

// The chip the settings name, with the Linux program's reading and rules.
// Settings that cannot be read, or name no address, leave the ports as they
// are: the Windows program reads the same file and says what is wrong with
// the address itself. A `usb device` line that names no chip refuses the
// data register at the address, rather than pressing on the parallel port
// the user meant to replace.
std::optional<chip_at_address> chip_from_settings()
{
    const std::optional<settings_failure> failure = read_settings();
    const auto address = static_cast<std::uint16_t>(port_address);  // as Out32 receives it
    if (failure && failure->what == settings_failure::kind::usb_device)
        return chip_at_address{.address = address, .name = std::nullopt, .refusal = failure->text};
    if (failure || !usb_device_setting())
        return std::nullopt;
    return chip_at_address{.address = address, .name = usb_device_setting(), .refusal = {}};
}

int poll_time_out(const std::optional<timespec>& next_release)
{
    if (!next_release)
        return -1;
    const timespec left = time_until(*next_release);
    return static_cast<int>(left.tv_sec * 1000 + left.tv_nsec / 1'000'000) + 1;
}

void serve(port_registers& registers, int stops)
{
    std::optional<timespec> next_release;
    for (;;) {
        pollfd watched[] = {{client, POLLIN, 0}, {stops, POLLIN, 0}};
        if (poll(watched, 2, poll_time_out(next_release)) < 0 && errno != EINTR)
            return;
        if (watched[1].revents != 0)
            return;
        if (watched[0].revents != 0) {
            // One byte more than a request: a longer message is seen as such.
            std::uint8_t received[sizeof(keeper::request) + 1] = {};
            const ssize_t got = recv(client, received, sizeof received, 0);
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                return;  // the client's end closed: it is gone
            keeper::request request{};
            std::memcpy(&request, received, sizeof request);
            if (got != static_cast<ssize_t>(sizeof request) || !known(request.what)) {
                const keeper::reply reply = refusal(registers, got, received[0]);
                send(client, &reply, sizeof reply, MSG_NOSIGNAL);
                continue;
            }
            if (request.what == keeper::operation::leave) {
                // Answered once the ports are back, so a program that ends
                // after freeing the library leaves them free.
                registers.leave_all();
                const keeper::reply reply{};
                send(client, &reply, sizeof reply, MSG_NOSIGNAL);
                return;
            }
            const keeper::reply reply = answer(registers, request);
            send(client, &reply, sizeof reply, MSG_NOSIGNAL);
        }
        next_release = registers.release_idle(monotonic_now());
    }
}

}  // namespace

int main()
{
    // Its name as it runs, before anything else: a `pkill zelk` aimed at the
    // program must leave its releaser alone (the library starts it as
    // lines-keeper, which `pkill -f` reads).
    prctl(PR_SET_NAME, "lines-keeper");
    if (!acceptable_client())
        return 1;
    // The library waits for the process it started, which ends at once: the
    // keeper is no child of the Wine process, whose own handling of its
    // children it would meet otherwise.
    const pid_t keeper = fork();
    if (keeper != 0)
        return keeper < 0 ? 1 : 0;
    // A session of its own: no signal sent to the program's process group
    // or terminal reaches the keeper, which must outlive the program.
    setsid();
    settle_in();
    greet();
    const int stops = stop_signal_descriptor();
    interrupted_claims claims;
    port_registers registers(&claims, chip_from_settings(), client_process());
    serve(registers, stops);
    registers.leave_all();
    return 0;
}
