#include "keeper_client.h"

#include <dlfcn.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

extern char** environ;

namespace zelk {
namespace {

constexpr int keeper_socket = 3;  // where the keeper expects its end
constexpr const char* keeper_name = "zelk-port-keeper";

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
// it forks away at once, and the process started here is reaped here.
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
    char* const arguments[] = {const_cast<char*>(keeper_name), nullptr};
    pid_t started = -1;
    const int error = posix_spawn(&started, path.c_str(), &actions, &attributes, arguments, environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0)
        return error;
    int status = 0;
    while (waitpid(started, &status, 0) < 0 && errno == EINTR) {
    }
    return 0;
}

}  // namespace

bool keeper_client::started()
{
    if (socket_ >= 0)
        return true;
    int ends[2];
    if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) != 0)
        return false;
    const int error = start_keeper(ends[1]);
    close(ends[1]);
    if (error != 0) {
        close(ends[0]);
        errno = error;
        return false;
    }
    socket_ = ends[0];
    return true;
}

keeper::reply keeper_client::exchange(const keeper::request& request)
{
    const std::lock_guard hold(lock_);
    if (!started())
        return failed(keeper::failure::refused,
                      std::string("cannot start the port keeper (") + keeper_path() + "): " + std::strerror(errno));
    keeper::reply reply{};
    if (send(socket_, &request, sizeof request, MSG_NOSIGNAL) == static_cast<ssize_t>(sizeof request)) {
        ssize_t got;
        do
            got = recv(socket_, &reply, sizeof reply, 0);
        while (got < 0 && errno == EINTR);
        if (got == static_cast<ssize_t>(sizeof reply))
            return reply;
    }
    // The keeper is gone (killed, say): the next access starts a new one.
    close(socket_);
    socket_ = -1;
    return failed(keeper::failure::lost, "the port keeper ended; the access did not reach the port");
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
    if (socket_ < 0)
        return;
    const keeper::request leave{.what = keeper::operation::leave, .value = 0, .address = 0};
    keeper::reply reply{};
    if (send(socket_, &leave, sizeof leave, MSG_NOSIGNAL) == static_cast<ssize_t>(sizeof leave))
        while (recv(socket_, &reply, sizeof reply, 0) < 0 && errno == EINTR) {
        }
    close(socket_);
    socket_ = -1;
}

}  // namespace zelk
