// ppdev_sim: a SIMULATED parallel port for the Linux tests. A FUSE file
// system whose root is one regular file; mounted over /dev/parport0 in a
// private mount namespace, it answers the ppdev ioctls that the lines
// library makes for the Linux program and the port keeper, so the program,
// its port code and the kernel's ioctl path are real and only the port is
// not. It touches no hardware.
//
// Every claim, release and data write is appended to the trace file, one
// line each, with a CLOCK_MONOTONIC time stamp:
//     <seconds.nanoseconds> PPCLAIM
//     <seconds.nanoseconds> PPWDATA 0xfb
//     <seconds.nanoseconds> PPRELEASE
// A data write without a claim is refused (EINVAL, as ppdev does) and traced
// as "PPWDATA 0x.. refused". The status register reads 0x78 and the control
// register 0x0c (an idle port), until a control write, traced
// "PPWCONTROL 0x..", sets it. Other ioctl numbers of ppdev's read kind get a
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
// As with ppdev, poll never reports the port writable (it reports only the
// port's interrupts, which this port never has), and write() sends printer
// data through the claimed port: each call is traced as one line of its
// bytes, "WRITE 0x41 0x42 ...", refused ("... refused", EINVAL) without a claim.
//
// Usage: ppdev_sim --trace FILE [--signal-at WHEN:SIGNAL[:MS][:group]]... [--signal-after-press SIGNAL:MS]
//                  [--fail-claim ERRNO] [--fail-write KIND[#N]:ERRNO]... [--vanish-at WHEN[:MS]]
//                  [--vanish-errno ERRNO] [--trace-open] [--trace-writers] [--late-press MS] MOUNTPOINT [FUSE options]
//   --signal-at: at the event WHEN, send SIGNAL to the process that caused
//   it (with "group", to its process group), MS milliseconds later
//   (fractions allowed; without MS, before the event is answered). WHEN is
//   open, PPCLAIM, press (a data write that is not 255) or release (a data
//   write of 255), optionally with #N for the Nth such event (default 1).
//   Each signal sent is traced as "SIGNAL 0x..", its number in hexadecimal.
//   --signal-after-press SIGNAL:MS: the same as --signal-at press:SIGNAL:MS.
//   --fail-claim: every PPCLAIM fails with that errno, traced "PPCLAIM refused".
//   --fail-write: data writes of KIND (press or release) fail with that
//   errno, traced "PPWDATA 0x.. refused": every one, or with #N only the
//   Nth attempt (refused ones count).
//   --vanish-at: MS ms (default 0) after the event WHEN the device is
//   unplugged, traced "VANISHED": from then on every ioctl, write and open
//   fails with ENODEV (claims, releases and data writes traced "... refused").
//   --vanish-errno: fails them with that errno instead (EIO: a device that
//   is gone as some adapters say it).
//   --trace-open: also trace each open ("OPEN") and close ("CLOSE").
//   --trace-writers: end each data write's line with " by NAME", the
//   writing process's name (/proc/PID/comm) as it wrote.
//   --late-press: each press write (a data write that is not 255) reaches
//   the port, and is traced and answered, MS milliseconds after it was
//   asked, as on a bus that keeps the write waiting; other requests are
//   served meanwhile.
#include "fuse_sim.h"

#include <linux/ppdev.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

struct planned_signal {
    std::string when;  // open, PPCLAIM, press or release
    int occurrence = 1;
    int signal = 0;    // 0: the device vanishes instead
    double delay_ms = -1;  // < 0: before the event is answered
    bool group = false;    // to the caller's process group
};

struct planned_failure {
    bool release = false;  // which data writes: press (not 255) or release (255)
    int occurrence = 0;    // 0: every one
    int error = 0;
};

constexpr std::uint64_t nobody = 0;  // no descriptor holds the claim

struct port_state {
    std::uint64_t holder = nobody;  // the descriptor that holds the claim
    std::uint64_t next_handle = 1;
    unsigned char data = 0xff;
    mode_t mode = 0660;
    uid_t owner = 0;
    gid_t group = 0;
    int claim_failure = 0;  // errno for every claim; 0: claims work
    std::vector<planned_signal> plans;
    std::vector<planned_failure> write_failures;
    int press_attempts = 0;
    int release_attempts = 0;
    bool vanished = false;
    int vanish_error = ENODEV;  // what every access fails with once vanished
    bool trace_opens = false;
    bool trace_writers = false;
    double press_delay_ms = 0;  // --late-press
    // The other two registers as an idle PC port with nothing attached
    // shows them: status lines up but BUSY, control as after a reset.
    unsigned char status = 0x78;
    unsigned char control = 0x0c;
};

port_state port;
std::mutex state_lock;
std::condition_variable claim_freed;

using fuse_sim::trace_line;

// With state_lock held.
void signal_now(pid_t target, int signal, bool group)
{
    if (signal == 0) {
        port.vanished = true;
        trace_line("VANISHED");
        return;
    }
    char text[24];
    std::snprintf(text, sizeof text, "SIGNAL 0x%02x", signal);
    trace_line(text);
    if (group)
        kill(-getpgid(target), signal);
    else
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
            signal_now(caller, plan.signal, plan.group);
            continue;
        }
        std::thread([caller, signal = plan.signal, delay = plan.delay_ms, group = plan.group] {
            std::this_thread::sleep_for(std::chrono::duration<double, std::milli>(delay));
            std::lock_guard lock(state_lock);
            signal_now(caller, signal, group);
        }).detach();
    }
}

// With state_lock held: the errno planned for this data write, or 0.
int planned_write_failure(bool release)
{
    const int attempt = release ? ++port.release_attempts : ++port.press_attempts;
    for (const auto& failure : port.write_failures)
        if (failure.release == release && (failure.occurrence == 0 || failure.occurrence == attempt))
            return failure.error;
    return 0;
}

// With --trace-writers, " by NAME": the process name of the caller (its
// thread's, as the kernel names the request's sender), read as it writes.
std::string writer()
{
    if (!port.trace_writers)
        return "";
    std::ifstream comm("/proc/" + std::to_string(fuse_get_context()->pid) + "/comm");
    std::string name;
    std::getline(comm, name);
    return " by " + (name.empty() ? std::string("?") : name);
}

int write_data(std::uint64_t handle, unsigned char byte)
{
    char text[40];
    std::snprintf(text, sizeof text, "PPWDATA 0x%02x refused", byte);
    const std::string refused = text + writer();
    if (port.vanished) {
        trace_line(refused.c_str());
        return -port.vanish_error;
    }
    if (port.holder != handle) {
        trace_line(refused.c_str());
        return -EINVAL;
    }
    if (const int error = planned_write_failure(byte == 0xff); error != 0) {
        trace_line(refused.c_str());
        return -error;
    }
    std::snprintf(text, sizeof text, "PPWDATA 0x%02x", byte);
    trace_line((text + writer()).c_str());
    port.data = byte;
    event_happened(byte != 0xff ? "press" : "release");
    return 0;
}

// Waits (with state_lock held through `lock`) until nobody holds the port,
// or the kernel interrupts the request. The kernel tells of a waiting
// process's signal with an interrupt request, which fuse_interrupted
// reports; the library's "intr" option (a signal sent to the serving
// thread) is not needed for that.
int claim(std::unique_lock<std::mutex>& lock, std::uint64_t handle)
{
    if (port.vanished) {
        trace_line("PPCLAIM refused");
        return -port.vanish_error;
    }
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
    if (port.trace_opens)
        trace_line(port.vanished ? "OPEN refused" : "OPEN");
    if (port.vanished)
        return -port.vanish_error;
    file->fh = port.next_handle++;
    // Each write() reaches write_printer as the program made it, uncached.
    file->direct_io = 1;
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
    } else if (port.trace_opens) {
        trace_line("CLOSE");
    }
    return 0;
}

// ppdev's write(): printer-mode data through the claimed port. Each call
// is one trace line of its bytes, so a test sees anything written into
// the port by mistake (a log line sent to a descriptor that is the port).
int sim_write(const char*, const char* data, size_t size, off_t, fuse_file_info* file)
{
    std::lock_guard lock(state_lock);
    std::string text = "WRITE";
    char byte[8];
    for (size_t i = 0; i < size; ++i) {
        std::snprintf(byte, sizeof byte, " 0x%02x", static_cast<unsigned char>(data[i]));
        text += byte;
    }
    const int error = port.vanished ? port.vanish_error : port.holder != file->fh ? EINVAL : 0;
    if (error != 0)
        text += " refused";
    trace_line(text.c_str());
    return error != 0 ? -error : static_cast<int>(size);
}

// ppdev's poll reports only the port's interrupts (readable), never that
// it is writable; this port has no interrupts, so nothing is ever ready.
// Without this operation FUSE would call the file always writable.
int sim_poll(const char*, fuse_file_info*, fuse_pollhandle* handle, unsigned* events)
{
    if (handle != nullptr)
        fuse_pollhandle_destroy(handle);
    *events = 0;
    return 0;
}

int sim_ioctl(const char*, unsigned int command, void*, fuse_file_info* file, unsigned int, void* data)
{
    std::unique_lock lock(state_lock);
    if (port.vanished) {
        // An unplugged device answers nothing; what the port was told is still traced.
        if (command == PPWDATA)
            return write_data(file->fh, *static_cast<unsigned char*>(data));
        if (command == PPCLAIM)
            return claim(lock, file->fh);
        if (command == PPRELEASE)
            trace_line("PPRELEASE refused");
        return -port.vanish_error;
    }
    switch (command) {
    case PPCLAIM:
        return claim(lock, file->fh);
    case PPRELEASE:
        if (port.holder == file->fh)
            port.holder = nobody;
        trace_line("PPRELEASE");
        claim_freed.notify_all();
        return 0;
    case PPWDATA: {
        const unsigned char byte = *static_cast<unsigned char*>(data);
        if (byte != 0xff && port.press_delay_ms > 0) {
            lock.unlock();
            std::this_thread::sleep_for(std::chrono::duration<double, std::milli>(port.press_delay_ms));
            lock.lock();
        }
        return write_data(file->fh, byte);
    }
    case PPRDATA:
        *static_cast<unsigned char*>(data) = port.data;
        return 0;
    // The status and control registers, distinct so a test sees which one
    // was read; a control write is traced as the byte the register got.
    case PPRSTATUS:
        *static_cast<unsigned char*>(data) = port.status;
        return 0;
    case PPRCONTROL:
        *static_cast<unsigned char*>(data) = port.control;
        return 0;
    case PPWCONTROL: {
        port.control = *static_cast<unsigned char*>(data);
        char text[24];
        std::snprintf(text, sizeof text, "PPWCONTROL 0x%02x", port.control);
        trace_line(text);
        return 0;
    }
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
    ops.write = sim_write;
    ops.poll = sim_poll;
    return ops;
}

int usage()
{
    std::fputs("usage: ppdev_sim --trace FILE [--signal-at WHEN:SIGNAL[:MS][:group]]... [--signal-after-press SIGNAL:MS]\n"
               "                 [--fail-claim ERRNO] [--fail-write KIND[#N]:ERRNO]... [--vanish-at WHEN[:MS]]\n"
               "                 [--vanish-errno ERRNO]\n"
               "                 [--trace-open] [--trace-writers] [--late-press MS] MOUNTPOINT [FUSE options]\n"
               "  WHEN: open, PPCLAIM, press or release, optionally with #N for the Nth one\n"
               "  KIND: press or release\n",
               stderr);
    return 2;
}

// "WHEN[#N]", the event of a plan.
bool read_event(std::string when, planned_signal& plan)
{
    if (const auto hash = when.find('#'); hash != std::string::npos) {
        plan.occurrence = std::atoi(when.c_str() + hash + 1);
        when.resize(hash);
    }
    if ((when != "open" && when != "PPCLAIM" && when != "press" && when != "release") || plan.occurrence < 1)
        return false;
    plan.when = when;
    return true;
}

// "WHEN[#N]:SIGNAL[:MS][:group]"
bool read_plan(const std::string& text, planned_signal& plan)
{
    const auto colon = text.find(':');
    if (colon == std::string::npos || !read_event(text.substr(0, colon), plan))
        return false;
    std::string rest = text.substr(colon + 1);
    if (rest.ends_with(":group")) {
        plan.group = true;
        rest.resize(rest.size() - 6);
    }
    double delay = -1;
    const int fields = std::sscanf(rest.c_str(), "%d:%lf", &plan.signal, &delay);
    plan.delay_ms = fields == 2 ? delay : -1;
    return fields >= 1 && plan.signal > 0;
}

// "SIGNAL:MS", a signal some time after the first press.
bool read_signal_after_press(const std::string& text, planned_signal& plan)
{
    return read_plan("press:" + text, plan) && plan.delay_ms >= 0;
}

// "WHEN[#N][:MS]": the device vanishes (a plan without a signal).
bool read_vanishing(const std::string& text, planned_signal& plan)
{
    const auto colon = text.find(':');
    if (!read_event(text.substr(0, colon), plan))
        return false;
    plan.delay_ms = colon == std::string::npos ? 0 : std::atof(text.c_str() + colon + 1);
    return plan.delay_ms >= 0;
}

// "press[#N]:ERRNO" or "release[#N]:ERRNO"
bool read_write_failure(const std::string& text, planned_failure& failure)
{
    const auto colon = text.find(':');
    if (colon == std::string::npos)
        return false;
    std::string kind = text.substr(0, colon);
    if (const auto hash = kind.find('#'); hash != std::string::npos) {
        failure.occurrence = std::atoi(kind.c_str() + hash + 1);
        if (failure.occurrence < 1)
            return false;
        kind.resize(hash);
    }
    if (kind != "press" && kind != "release")
        return false;
    failure.release = kind == "release";
    failure.error = std::atoi(text.c_str() + colon + 1);
    return failure.error > 0;
}

// Reads one option's value with `read` into a new entry of `list`.
template <class Entry>
fuse_sim::option adding(const char* word, std::vector<Entry>& list, bool (*read)(const std::string&, Entry&))
{
    return {word, true, [&list, read](const char* value) {
        Entry entry;
        if (!read(value, entry))
            return false;
        list.push_back(entry);
        return true;
    }};
}

std::vector<fuse_sim::option> own_options()
{
    return {
        adding("--signal-at", port.plans, read_plan),
        adding("--signal-after-press", port.plans, read_signal_after_press),
        adding("--fail-write", port.write_failures, read_write_failure),
        adding("--vanish-at", port.plans, read_vanishing),
        {"--trace-open", false, [](const char*) {
             port.trace_opens = true;
             return true;
         }},
        {"--trace-writers", false, [](const char*) {
             port.trace_writers = true;
             return true;
         }},
        {"--vanish-errno", true, [](const char* value) {
             port.vanish_error = std::atoi(value);
             return port.vanish_error > 0;
         }},
        {"--late-press", true, [](const char* value) {
             port.press_delay_ms = std::atof(value);
             return port.press_delay_ms > 0;
         }},
        {"--fail-claim", true, [](const char* value) {
             port.claim_failure = std::atoi(value);
             return port.claim_failure > 0;
         }},
    };
}

}  // namespace

int main(int argc, char* argv[])
{
    return fuse_sim::serve(argc, argv, own_options(), usage, operations());
}
