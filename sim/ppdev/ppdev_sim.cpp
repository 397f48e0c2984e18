// ppdev_sim: a SIMULATED parallel port for the Linux tests. A FUSE file
// system whose root is one regular file; mounted over /dev/parport0 in a
// private mount namespace, it answers the ppdev ioctls that libieee1284
// makes, so the program, the library and the kernel's ioctl path are real
// and only the port is not. It touches no hardware.
//
// Every claim, release and data write is appended to the trace file, one
// line each, with a CLOCK_MONOTONIC time stamp:
//     <seconds.nanoseconds> PPCLAIM
//     <seconds.nanoseconds> PPWDATA 0xfb
//     <seconds.nanoseconds> PPRELEASE
// A data write without a claim is refused (EINVAL, as ppdev does) and traced
// as "PPWDATA 0x.. refused". Other ioctl numbers of ppdev's read kind get a
// zero-filled answer; unknown ones are traced as "IOCTL 0x........" and
// refused, so a test sees what the library asked.
//
// Usage: ppdev_sim --trace FILE [--signal-after-press SIGNAL:MS] MOUNTPOINT [FUSE options]
//   --signal-after-press: MS milliseconds after the first data write that is
//   not 255, send SIGNAL to the writing process (tests of an interrupted hold).
#define FUSE_USE_VERSION 35
#include <fuse3/fuse.h>

#include <linux/ppdev.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

struct port_state {
    std::FILE* trace = nullptr;
    bool claimed = false;
    unsigned char data = 0xff;
    mode_t mode = 0660;
    uid_t owner = 0;
    gid_t group = 0;
    int signal_after_press = 0;  // 0: none
    int signal_delay_ms = 0;
    bool signal_sent = false;
};

port_state port;

void trace_line(const char* text)
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    std::fprintf(port.trace, "%lld.%09ld %s\n", static_cast<long long>(now.tv_sec), now.tv_nsec, text);
    std::fflush(port.trace);
}

void send_signal_later(pid_t writer)
{
    port.signal_sent = true;
    std::thread([writer, signal = port.signal_after_press, delay = port.signal_delay_ms] {
        std::this_thread::sleep_for(std::chrono::milliseconds(delay));
        kill(writer, signal);
    }).detach();
}

int write_data(unsigned char byte)
{
    char text[40];
    if (!port.claimed) {
        std::snprintf(text, sizeof text, "PPWDATA 0x%02x refused", byte);
        trace_line(text);
        return -EINVAL;
    }
    std::snprintf(text, sizeof text, "PPWDATA 0x%02x", byte);
    trace_line(text);
    port.data = byte;
    if (port.signal_after_press != 0 && !port.signal_sent && byte != 0xff)
        send_signal_later(fuse_get_context()->pid);
    return 0;
}

int sim_getattr(const char*, struct stat* st, fuse_file_info*)
{
    *st = {};
    st->st_mode = S_IFREG | port.mode;
    st->st_nlink = 1;
    st->st_uid = port.owner;
    st->st_gid = port.group;
    return 0;
}

// chmod and chown let a test take access away from a user, as udev's rules do.
int sim_chmod(const char*, mode_t mode, fuse_file_info*)
{
    port.mode = mode & 07777;
    return 0;
}

int sim_chown(const char*, uid_t owner, gid_t group, fuse_file_info*)
{
    if (owner != static_cast<uid_t>(-1))
        port.owner = owner;
    if (group != static_cast<gid_t>(-1))
        port.group = group;
    return 0;
}

int sim_open(const char*, fuse_file_info*)
{
    return 0;
}

// A closed descriptor gives up its claim, as ppdev's release does.
int sim_release(const char*, fuse_file_info*)
{
    if (port.claimed)
        trace_line("CLOSE while claimed");
    port.claimed = false;
    return 0;
}

int sim_ioctl(const char*, unsigned int command, void*, fuse_file_info*, unsigned int, void* data)
{
    switch (command) {
    case PPCLAIM:
        port.claimed = true;
        trace_line("PPCLAIM");
        return 0;
    case PPRELEASE:
        port.claimed = false;
        trace_line("PPRELEASE");
        return 0;
    case PPWDATA:
        return write_data(*static_cast<unsigned char*>(data));
    case PPRDATA:
        *static_cast<unsigned char*>(data) = port.data;
        return 0;
    case PPEXCL:
    case PPYIELD:
        return 0;
    default:
        break;
    }
    // The other ppdev queries (modes, status, control, flags...): all zero.
    if (_IOC_TYPE(command) == PP_IOCTL && (_IOC_DIR(command) & _IOC_READ) && data != nullptr) {
        std::memset(data, 0, _IOC_SIZE(command));
        return 0;
    }
    if (_IOC_TYPE(command) == PP_IOCTL && _IOC_DIR(command) == _IOC_WRITE)
        return 0;
    char text[32];
    std::snprintf(text, sizeof text, "IOCTL 0x%08x", command);
    trace_line(text);
    return -ENOTTY;
}

fuse_operations operations()
{
    fuse_operations ops{};
    ops.getattr = sim_getattr;
    ops.chmod = sim_chmod;
    ops.chown = sim_chown;
    ops.open = sim_open;
    ops.release = sim_release;
    ops.ioctl = sim_ioctl;
    return ops;
}

int usage()
{
    std::fputs("usage: ppdev_sim --trace FILE [--signal-after-press SIGNAL:MS] MOUNTPOINT [FUSE options]\n", stderr);
    return 2;
}

}  // namespace

int main(int argc, char* argv[])
{
    std::vector<char*> fuse_args{argv[0]};
    const char* trace_path = nullptr;
    for (int i = 1; i < argc; ++i) {
        const std::string word = argv[i];
        if (word == "--trace" && i + 1 < argc) {
            trace_path = argv[++i];
        } else if (word == "--signal-after-press" && i + 1 < argc) {
            if (std::sscanf(argv[++i], "%d:%d", &port.signal_after_press, &port.signal_delay_ms) != 2)
                return usage();
        } else {
            fuse_args.push_back(argv[i]);
        }
    }
    if (trace_path == nullptr || fuse_args.size() < 2)
        return usage();
    port.trace = std::fopen(trace_path, "a");
    if (port.trace == nullptr) {
        std::perror(trace_path);
        return 1;
    }
    // Foreground and single-threaded: the tests own the process and stop it.
    static char foreground[] = "-f", single[] = "-s";
    fuse_args.push_back(foreground);
    fuse_args.push_back(single);
    const fuse_operations ops = operations();
    return fuse_main(static_cast<int>(fuse_args.size()), fuse_args.data(), &ops, nullptr);
}
