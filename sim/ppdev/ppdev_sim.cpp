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
// The port is claimed by one open descriptor at a time, as ppdev's is: a
// claim through another descriptor (a test holding the port for "another
// program") waits, traced "PPCLAIM waiting", until the holder releases or
// closes it, or until the kernel interrupts the wait because the waiting
// process got a signal ("PPCLAIM interrupted", EINTR). Requests are served
// by several threads, so the holder's release is answered while a claim waits.
//
// Usage: ppdev_sim --trace FILE [--signal-at WHEN:SIGNAL[:MS]]... [--signal-after-press SIGNAL:MS]
//                  [--fail-claim ERRNO] MOUNTPOINT [FUSE options]
//   --signal-at: at the event WHEN, send SIGNAL to the process that caused
//   it, MS milliseconds later (fractions allowed; without MS, before the
//   event is answered). WHEN is open, PPCLAIM, press (a data write that is
//   not 255) or release (a data write of 255), optionally with #N for the
//   Nth such event (default 1).
//   Each signal sent is traced as "SIGNAL 0x..", its number in hexadecimal.
//   --signal-after-press SIGNAL:MS: the same as --signal-at press:SIGNAL:MS.
//   --fail-claim: every PPCLAIM fails with that errno, traced "PPCLAIM refused".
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
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

struct planned_signal {
    std::string when;  // open, PPCLAIM, press or release
    int occurrence = 1;
    int signal = 0;
    double delay_ms = -1;  // < 0: before the event is answered
};

constexpr std::uint64_t nobody = 0;  // no descriptor holds the claim

struct port_state {
    std::FILE* trace = nullptr;
    std::uint64_t holder = nobody;  // the descriptor that holds the claim
    std::uint64_t next_handle = 1;
    unsigned char data = 0xff;
    mode_t mode = 0660;
    uid_t owner = 0;
    gid_t group = 0;
    int claim_failure = 0;  // errno for every claim; 0: claims work
    std::vector<planned_signal> plans;
};

port_state port;
std::mutex state_lock;
std::condition_variable claim_freed;

void trace_line(const char* text)
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    std::fprintf(port.trace, "%lld.%09ld %s\n", static_cast<long long>(now.tv_sec), now.tv_nsec, text);
    std::fflush(port.trace);
}

// With state_lock held.
void signal_now(pid_t target, int signal)
{
    char text[24];
    std::snprintf(text, sizeof text, "SIGNAL 0x%02x", signal);
    trace_line(text);
    kill(target, signal);
}

// With state_lock held: sends (or schedules) the signals planned for this event.
void event_happened(const std::string& when)
{
    const pid_t caller = fuse_get_context()->pid;
    for (auto& plan : port.plans) {
        if (plan.when != when || --plan.occurrence != 0)
            continue;
        if (plan.delay_ms < 0) {
            signal_now(caller, plan.signal);
            continue;
        }
        std::thread([caller, signal = plan.signal, delay = plan.delay_ms] {
            std::this_thread::sleep_for(std::chrono::duration<double, std::milli>(delay));
            std::lock_guard lock(state_lock);
            signal_now(caller, signal);
        }).detach();
    }
}

int write_data(std::uint64_t handle, unsigned char byte)
{
    char text[40];
    if (port.holder != handle) {
        std::snprintf(text, sizeof text, "PPWDATA 0x%02x refused", byte);
        trace_line(text);
        return -EINVAL;
    }
    std::snprintf(text, sizeof text, "PPWDATA 0x%02x", byte);
    trace_line(text);
    port.data = byte;
    event_happened(byte != 0xff ? "press" : "release");
    return 0;
}

// Waits (with state_lock held through `lock`) until nobody holds the port,
// or the kernel interrupts the request.
int claim(std::unique_lock<std::mutex>& lock, std::uint64_t handle)
{
    if (port.claim_failure != 0) {
        trace_line("PPCLAIM refused");
        return -port.claim_failure;
    }
    if (port.holder != nobody && port.holder != handle) {
        trace_line("PPCLAIM waiting");
        while (port.holder != nobody) {
            // fuse_interrupted has no wake-up of its own: look every few ms.
            claim_freed.wait_for(lock, 2ms);
            if (fuse_interrupted()) {
                trace_line("PPCLAIM interrupted");
                return -EINTR;
            }
        }
    }
    port.holder = handle;
    trace_line("PPCLAIM");
    event_happened("PPCLAIM");
    return 0;
}

int sim_getattr(const char*, struct stat* st, fuse_file_info*)
{
    std::lock_guard lock(state_lock);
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
    std::lock_guard lock(state_lock);
    port.mode = mode & 07777;
    return 0;
}

int sim_chown(const char*, uid_t owner, gid_t group, fuse_file_info*)
{
    std::lock_guard lock(state_lock);
    if (owner != static_cast<uid_t>(-1))
        port.owner = owner;
    if (group != static_cast<gid_t>(-1))
        port.group = group;
    return 0;
}

int sim_open(const char*, fuse_file_info* file)
{
    std::lock_guard lock(state_lock);
    file->fh = port.next_handle++;
    event_happened("open");
    return 0;
}

// A closed descriptor gives up its claim, as ppdev's release does.
int sim_release(const char*, fuse_file_info* file)
{
    std::lock_guard lock(state_lock);
    if (port.holder == file->fh) {
        trace_line("CLOSE while claimed");
        port.holder = nobody;
        claim_freed.notify_all();
    }
    return 0;
}

int sim_ioctl(const char*, unsigned int command, void*, fuse_file_info* file, unsigned int, void* data)
{
    std::unique_lock lock(state_lock);
    switch (command) {
    case PPCLAIM:
        return claim(lock, file->fh);
    case PPRELEASE:
        if (port.holder == file->fh)
            port.holder = nobody;
        trace_line("PPRELEASE");
        claim_freed.notify_all();
        return 0;
    case PPWDATA:
        return write_data(file->fh, *static_cast<unsigned char*>(data));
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
    std::fputs("usage: ppdev_sim --trace FILE [--signal-at WHEN:SIGNAL[:MS]]... [--signal-after-press SIGNAL:MS]\n"
               "                 [--fail-claim ERRNO] MOUNTPOINT [FUSE options]\n"
               "  WHEN: open, PPCLAIM, press or release, optionally with #N for the Nth one\n",
               stderr);
    return 2;
}

// "WHEN[#N]:SIGNAL[:MS]"
bool read_plan(const std::string& text, planned_signal& plan)
{
    const auto colon = text.find(':');
    if (colon == std::string::npos)
        return false;
    std::string when = text.substr(0, colon);
    if (const auto hash = when.find('#'); hash != std::string::npos) {
        plan.occurrence = std::atoi(when.c_str() + hash + 1);
        when.resize(hash);
    }
    if ((when != "open" && when != "PPCLAIM" && when != "press" && when != "release") || plan.occurrence < 1)
        return false;
    plan.when = when;
    double delay = -1;
    const int fields = std::sscanf(text.c_str() + colon + 1, "%d:%lf", &plan.signal, &delay);
    plan.delay_ms = fields == 2 ? delay : -1;
    return fields >= 1 && plan.signal > 0;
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
        } else if (word == "--signal-at" && i + 1 < argc) {
            planned_signal plan;
            if (!read_plan(argv[++i], plan))
                return usage();
            port.plans.push_back(plan);
        } else if (word == "--signal-after-press" && i + 1 < argc) {
            planned_signal plan;
            if (!read_plan(std::string("press:") + argv[++i], plan) || plan.delay_ms < 0)
                return usage();
            port.plans.push_back(plan);
        } else if (word == "--fail-claim" && i + 1 < argc) {
            port.claim_failure = std::atoi(argv[++i]);
            if (port.claim_failure <= 0)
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
    // Foreground: the tests own the process and stop it. Several threads
    // (no -s), so a holder's release is answered while another claim waits.
    // The kernel tells of a waiting process's signal with an interrupt
    // request, which fuse_interrupted reports; the library's "intr" option
    // (a signal sent to the serving thread) is not needed for that.
    static char foreground[] = "-f";
    fuse_args.push_back(foreground);
    const fuse_operations ops = operations();
    return fuse_main(static_cast<int>(fuse_args.size()), fuse_args.data(), &ops, nullptr);
}
