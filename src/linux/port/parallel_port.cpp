#include "parallel_port.h"

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <linux/ppdev.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "hex_text.h"
#include "raw_release.h"

namespace zelk {
namespace {

// The process's own limits (descriptors, memory) are no fault of the
// kernel's list: said as what they are, never as a port missing.
bool limit_of_this_process(int error)
{
    return error == EMFILE || error == ENFILE || error == ENOMEM;
}

[[noreturn]] void cannot_list(int error)
{
    throw port_error(std::string("cannot list the parallel ports: ") + std::strerror(error), port_error::cause::no_port);
}

// The first number of the kernel's base-addr file ("888\t1912": the base
// and the extended registers' base); none when it cannot be read.
std::optional<unsigned long> read_base_address(const std::string& file)
{
    const int descriptor = open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (descriptor < 0) {
        if (limit_of_this_process(errno))
            cannot_list(errno);
        return std::nullopt;
    }
    char text[64] = {};
    const ssize_t got = read(descriptor, text, sizeof text - 1);
    close(descriptor);
    char* end = nullptr;
    errno = 0;
    const unsigned long address = got > 0 ? std::strtoul(text, &end, 10) : 0;
    if (got <= 0 || end == text || errno != 0)
        return std::nullopt;
    return address;
}

// parport2 before parport10.
bool listed_before(const listed_port& a, const listed_port& b)
{
    return a.name.size() != b.name.size() ? a.name.size() < b.name.size() : a.name < b.name;
}

std::string device_of(const listed_port& port)
{
    return "/dev/" + port.name;
}

std::string group_name(gid_t group)
{
    const struct group* entry = getgrgid(group);
    return entry != nullptr ? entry->gr_name : std::to_string(group);
}

bool user_is_in_group(gid_t group)
{
    if (getegid() == group)
        return true;
    const int count = getgroups(0, nullptr);
    std::vector<gid_t> groups(count > 0 ? static_cast<std::size_t>(count) : 0);
    const int listed = getgroups(count, groups.data());
    return listed > 0 && std::find(groups.begin(), groups.begin() + listed, group) != groups.begin() + listed;
}

std::string mode_of(const struct stat& status)
{
    char text[8];
    std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(status.st_mode & 07777));
    return text;
}

// Which of the two the user lacks: membership of the device's group, or a
// mode that lets the group read and write it. A member is told nothing of
// joining the group.
std::string permission_cause(const std::string& device, const struct stat& status)
{
    const bool owner = geteuid() == status.st_uid;
    const mode_t needed = owner ? (S_IRUSR | S_IWUSR) : (S_IRGRP | S_IWGRP);
    const bool mode_allows = (status.st_mode & needed) == needed;
    const std::string mode_advice = "its mode (" + mode_of(status) + ") does not let "
        + (owner ? "its owner" : "the group") + " read and write it (e.g. sudo chmod " + (owner ? "u" : "g")
        + "+rw " + device + ")";
    if (owner || user_is_in_group(status.st_gid))
        return mode_allows ? "" : ": " + mode_advice;
    const std::string group = group_name(status.st_gid);
    const std::string membership = ": " + device + " belongs to the group '" + group
        + "', and the user must be a member of it (e.g. sudo adduser $USER " + group + ", then log in again)";
    return mode_allows ? membership : membership + "; and " + mode_advice;
}

// A permission problem is what users meet; its cure is membership of the
// device's group or a mode that lets the group use it.
std::string open_reason(const std::string& device, int error)
{
    if (error != EACCES && error != EPERM)
        return std::strerror(error);
    struct stat status {};
    if (stat(device.c_str(), &status) != 0)
        return "permission denied";
    return "permission denied" + permission_cause(device, status);
}

std::string failure(const char* what, const listed_port& port, const std::string& reason)
{
    return "cannot " + std::string(what) + " the parallel port " + port.name + " at "
        + hex_text(port.base_address.value_or(0)) + " (" + device_of(port) + "): " + reason;
}

int open_device(const listed_port& port)
{
    const std::string device = device_of(port);
    struct stat status {};
    if (stat(device.c_str(), &status) != 0 && errno == ENOENT)
        throw port_error("cannot open the parallel port " + port.name + " at "
                         + hex_text(port.base_address.value_or(0)) + ": there is no " + device
                         + ": is the ppdev module loaded (sudo modprobe ppdev)?");
    const int descriptor = open(device.c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY);
    if (descriptor < 0)
        throw port_error(failure("open", port, open_reason(device, errno)));
    return descriptor;
}

// Waits while another program holds the port, as ppdev makes a claim wait.
int claim(int descriptor, const std::function<bool()>& keep_waiting)
{
    int result;
    do
        result = ioctl(descriptor, PPCLAIM);
    while (result != 0 && errno == EINTR && (!keep_waiting || keep_waiting()));
    return result == 0 ? 0 : errno;
}

}  // namespace

port_list::port_list(const std::string& listing)
{
    const std::unique_ptr<DIR, int (*)(DIR*)> folder(opendir(listing.c_str()), closedir);
    if (folder == nullptr && limit_of_this_process(errno))
        cannot_list(errno);
    if (folder == nullptr)
        return;
    while (const dirent* entry = readdir(folder.get())) {
        const std::string name = entry->d_name;
        if (name.starts_with("parport"))
            ports_.push_back({name, read_base_address(listing + "/" + name + "/base-addr")});
    }
    std::sort(ports_.begin(), ports_.end(), listed_before);
}

const listed_port& port_list::at_base_address(int base_address, std::string_view as_given) const
{
    // A negative address never matches: no port lies there.
    std::vector<const listed_port*> found;
    for (const listed_port& port : ports_)
        if (base_address >= 0 && port.base_address == static_cast<unsigned long>(base_address))
            found.push_back(&port);
    if (found.size() > 1)
        throw port_error("two parallel ports at address " + hex_text(static_cast<unsigned>(base_address)) + ": "
                             + found[0]->name + " and " + found[1]->name
                             + "; the kernel's list is wrong, and neither is used",
                         port_error::cause::no_port);
    if (found.size() == 1)
        return *found.front();
    // Outside the I/O space the address is shown as written: its wrapped
    // hexadecimal form (0xfffffd88 for -632) would hide the mistake.
    const bool io_address = base_address >= 0 && base_address <= 0xFFFF;
    const std::string shown = io_address ? hex_text(static_cast<unsigned>(base_address)) : std::string(as_given)
        + "; a port address lies between 0 and 0xffff";
    throw port_error("no parallel port at address " + shown + "; " + found_addresses(), port_error::cause::no_port);
}

std::string port_list::found_addresses() const
{
    if (ports_.empty())
        return "the kernel lists no parallel port on this machine (is the parport_pc module loaded?)";
    std::string found = "ports found at:";
    for (const listed_port& port : ports_) {
        const std::string address = port.base_address ? hex_text(*port.base_address) : "an unreadable address";
        found.append(" ").append(address).append(" (").append(port.name).append(")");
    }
    return found;
}

claimed_port::claimed_port(const listed_port& port, const std::function<bool()>& keep_waiting)
    : descriptor_(open_device(port)), description_(port.name + " at " + hex_text(port.base_address.value_or(0)))
{
    if (const int error = claim(descriptor_.get(), keep_waiting); error != 0) {
        descriptor_.reset();
        if (error == EINTR)
            throw port_error("the parallel port " + description_ + " is busy: another program holds it",
                             port_error::cause::busy);
        throw port_error(failure("claim", port, std::strerror(error)));
    }
}

claimed_port::~claimed_port()
{
    ioctl(descriptor_.get(), PPRELEASE);
}

// A signal's handler (a program's own, in a library's caller) may cut a
// request short; it is made again.
int write_port_data(int port, std::uint8_t data) noexcept
{
    unsigned char byte = data;
    int result;
    while ((result = ioctl(port, PPWDATA, &byte)) != 0 && errno == EINTR) {
    }
    return result == 0 ? 0 : errno;
}

int release_data_lines(int port) noexcept
{
    return release_lines(port, write_port_data);
}

int claimed_port::write_data(std::uint8_t data) noexcept
{
    return write_port_data(descriptor_.get(), data);
}

namespace {

std::uint8_t read_register(int descriptor, unsigned long request)
{
    unsigned char value = 0;
    return ioctl(descriptor, request, &value) == 0 ? value : 0xff;
}

}  // namespace

std::uint8_t claimed_port::read_data() noexcept
{
    return read_register(descriptor_.get(), PPRDATA);
}

std::uint8_t claimed_port::read_status() noexcept
{
    return read_register(descriptor_.get(), PPRSTATUS);
}

std::uint8_t claimed_port::read_control() noexcept
{
    return read_register(descriptor_.get(), PPRCONTROL);
}

void claimed_port::write_control(std::uint8_t control) noexcept
{
    unsigned char value = control;
    ioctl(descriptor_.get(), PPWCONTROL, &value);
}

}  // namespace zelk
