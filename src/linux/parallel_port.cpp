#include "parallel_port.h"

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>

namespace zelk {
namespace {

std::string hex(unsigned long value)
{
    char text[24];
    std::snprintf(text, sizeof text, "0x%lx", value);
    return text;
}

const char* library_reason(int code)
{
    switch (code) {
    case E1284_NOMEM:
        return "out of memory";
    case E1284_INIT:
        return "the port could not be initialised";
    case E1284_SYS:
        return "the system refused access to the port";
    case E1284_NOTAVAIL:
        return "the port cannot be used this way on this system";
    case E1284_INVALIDPORT:
        return "invalid port";
    case E1284_TIMEDOUT:
        return "timed out";
    default:
        return "unexpected error";
    }
}

// The port's ppdev node, if it exists. The library does not always name
// it (not when it could not open it while listing the ports), and may name
// one that is missing.
std::string device_name(const parport& port)
{
    const bool named = port.filename != nullptr && port.filename[0] != '\0';
    const std::string node = named ? port.filename : std::string("/dev/") + port.name;
    struct stat status {};
    return stat(node.c_str(), &status) == 0 ? node : "";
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

// The library does not say why an open failed; a permission problem is
// what users meet, and its cure is membership of the device's group or a
// mode that lets the group use it.
std::string permission_advice(const std::string& device)
{
    if (device.empty() || faccessat(AT_FDCWD, device.c_str(), R_OK | W_OK, AT_EACCESS) == 0 || errno != EACCES)
        return "";
    struct stat status {};
    if (stat(device.c_str(), &status) != 0)
        return "; permission denied";
    return "; permission denied" + permission_cause(device, status);
}

std::string open_failure(const parport& port, const char* what, int code)
{
    const std::string device = device_name(port);
    std::string message = "zelk_ctrl: cannot " + std::string(what) + " the parallel port " + port.name + " at "
        + hex(port.base_addr) + (device.empty() ? "" : " (" + device + ")") + ": " + library_reason(code);
    // Without its ppdev node the library could only try raw I/O, which needs root.
    if (device.empty())
        return message + "; there is no /dev/" + port.name + ": is the ppdev module loaded (sudo modprobe ppdev)?";
    return message + permission_advice(device);
}

}  // namespace

port_list::port_list()
{
    const int result = ieee1284_find_ports(&all_ports_, 0);
    if (result != E1284_OK)
        throw port_error(std::string("zelk_ctrl: cannot list the parallel ports: ") + library_reason(result));
    // The kernel's ports are named parportN; the library's guesses after their address.
    for (int i = 0; i < all_ports_.portc; ++i)
        if (std::string_view(all_ports_.portv[i]->name).starts_with("parport"))
            ports_.push_back(all_ports_.portv[i]);
}

port_list::~port_list()
{
    ieee1284_free_ports(&all_ports_);
}

parport& port_list::at_base_address(int base_address, std::string_view as_given) const
{
    // A negative address never matches: no port lies there.
    for (parport* port : ports_)
        if (base_address >= 0 && port->base_addr == static_cast<unsigned long>(base_address))
            return *port;
    // Outside the I/O space the address is shown as written: its wrapped
    // hexadecimal form (0xfffffd88 for -632) would hide the mistake.
    const bool io_address = base_address >= 0 && base_address <= 0xFFFF;
    const std::string shown = io_address ? hex(static_cast<unsigned>(base_address)) : std::string(as_given)
        + "; a port address lies between 0 and 0xffff";
    throw port_error("zelk_ctrl: no parallel port at address " + shown + "; " + found_addresses());
}

std::string port_list::found_addresses() const
{
    if (ports_.empty())
        return "the kernel lists no parallel port on this machine (is the parport_pc module loaded?)";
    std::string found = "ports found at:";
    for (const parport* port : ports_)
        found.append(" ").append(hex(port->base_addr)).append(" (").append(port->name).append(")");
    return found;
}

claimed_port::claimed_port(parport& port) : port_(port)
{
    int capabilities = 0;
    const int opened = ieee1284_open(&port_, 0, &capabilities);
    if (opened != E1284_OK)
        throw port_error(open_failure(port_, "open", opened));
    const int claimed = ieee1284_claim(&port_);
    if (claimed != E1284_OK) {
        ieee1284_close(&port_);
        throw port_error(open_failure(port_, "claim", claimed));
    }
}

claimed_port::~claimed_port()
{
    ieee1284_release(&port_);
    ieee1284_close(&port_);
}

void claimed_port::write_data(std::uint8_t data)
{
    ieee1284_write_data(&port_, data);
}

namespace {

std::uint8_t register_value(int read, int inverted_bits)
{
    return read < 0 ? 0xff : static_cast<std::uint8_t>(read ^ inverted_bits);
}

}  // namespace

std::uint8_t claimed_port::read_data()
{
    return register_value(ieee1284_read_data(&port_), 0);
}

std::uint8_t claimed_port::read_status()
{
    return register_value(ieee1284_read_status(&port_), S1284_INVERTED);
}

std::uint8_t claimed_port::read_control()
{
    return register_value(ieee1284_read_control(&port_), C1284_INVERTED);
}

void claimed_port::write_control(std::uint8_t control)
{
    ieee1284_write_control(&port_, control ^ C1284_INVERTED);
}

}  // namespace zelk
