#include "usb_chip_port.h"

#include <dirent.h>
#include <fcntl.h>
#include <ftdi.h>
#include <libusb.h>
#include <linux/usbdevice_fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <optional>
#include <utility>

#include "raw_release.h"
#include "raw_signal_mask.h"

namespace zelk {
namespace {

struct supported_chip {
    std::uint16_t vendor;
    std::uint16_t product;
};

// The identifiers the udev rule of the package lets users open.
constexpr supported_chip supported_chips[] = {
    {0x0403, 0x6001},  // FT232R, FT245R
    {0x0403, 0x6015},  // FT-X: FT230X, FT231X, FT234XD
};
constexpr const char* supported_text = "0403:6001 (FT232R, FT245R) and 0403:6015 (FT-X)";
constexpr const char* permission_fix =
    "install the udev rule of the zelk-ctrl package (/usr/lib/udev/rules.d/60-zelk-ctrl.rules) and plug the "
    "chip in again, or add the user to the group plugdev (sudo adduser $USER plugdev, then log in again)";

bool supported(std::uint16_t vendor, std::uint16_t product)
{
    for (const supported_chip& chip : supported_chips)
        if (chip.vendor == vendor && chip.product == product)
            return true;
    return false;
}

std::string node_of(unsigned bus, unsigned device)
{
    char text[32];
    std::snprintf(text, sizeof text, "/dev/bus/usb/%03u/%03u", bus, device);
    return text;
}

std::optional<std::string> read_attribute(const std::string& file)
{
    const int descriptor = open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (descriptor < 0)
        return std::nullopt;
    char text[256];
    const ssize_t got = read(descriptor, text, sizeof text - 1);
    close(descriptor);
    if (got < 0)
        return std::nullopt;
    std::string value(text, static_cast<std::size_t>(got));
    while (!value.empty() && (value.back() == '\n' || value.back() == ' '))
        value.pop_back();
    return value;
}

// A string of the chip's (its serial number, its product description) as
// the kernel read it when the chip came: asking the chip itself would mean
// opening every chip of that kind. Empty when the kernel has none.
std::string string_from_sysfs(unsigned bus, unsigned device, const char* attribute)
{
    const std::string folder = "/sys/bus/usb/devices";
    const std::unique_ptr<DIR, int (*)(DIR*)> entries(opendir(folder.c_str()), closedir);
    if (entries == nullptr)
        return {};
    while (const dirent* entry = readdir(entries.get())) {
        const std::string name = entry->d_name;
        if (name.starts_with(".") || name.find(':') != std::string::npos)
            continue;  // interfaces have a colon in their name
        const std::string path = folder + "/" + name + "/";
        const auto busnum = read_attribute(path + "busnum");
        const auto devnum = read_attribute(path + "devnum");
        if (busnum && devnum && std::to_string(bus) == *busnum && std::to_string(device) == *devnum)
            return read_attribute(path + attribute).value_or("");
    }
    return {};
}

int errno_of(int libusb_error)
{
    switch (libusb_error) {
    case LIBUSB_ERROR_NO_DEVICE: return ENODEV;
    case LIBUSB_ERROR_ACCESS: return EACCES;
    case LIBUSB_ERROR_BUSY: return EBUSY;
    case LIBUSB_ERROR_TIMEOUT: return ETIMEDOUT;
    case LIBUSB_ERROR_PIPE: return EPIPE;
    case LIBUSB_ERROR_OVERFLOW: return EOVERFLOW;
    case LIBUSB_ERROR_INTERRUPTED: return EINTR;
    case LIBUSB_ERROR_NO_MEM: return ENOMEM;
    case LIBUSB_ERROR_NOT_FOUND: return ENOENT;
    default: return EIO;
    }
}

std::string bus_place_text(const listed_chip& chip)
{
    return usb_device_text({.kind = usb_name_kind::bus_place, .bus = chip.bus, .device = chip.device});
}

class device_list {
public:
    explicit device_list(libusb_context* context) : count_(libusb_get_device_list(context, &devices_)) {}
    ~device_list()
    {
        if (count_ >= 0)
            libusb_free_device_list(devices_, 1);
    }
    device_list(const device_list&) = delete;
    device_list& operator=(const device_list&) = delete;

    bool failed() const { return count_ < 0; }
    int error() const { return static_cast<int>(count_); }
    std::size_t size() const { return count_ > 0 ? static_cast<std::size_t>(count_) : 0; }
    libusb_device* operator[](std::size_t at) const { return devices_[at]; }

private:
    libusb_device** devices_ = nullptr;
    ssize_t count_;
};

struct found_chip {
    listed_chip listed;
    libusb_device* device = nullptr;
};

// Every supported chip, in libusb's order (the order libftdi's i: index
// counts in), from the descriptors the kernel keeps: none is opened.
std::vector<found_chip> supported_chips_present(const device_list& devices)
{
    std::vector<found_chip> chips;
    for (std::size_t at = 0; at < devices.size(); ++at) {
        libusb_device_descriptor descriptor{};
        if (libusb_get_device_descriptor(devices[at], &descriptor) != 0
            || !supported(descriptor.idVendor, descriptor.idProduct))
            continue;
        found_chip chip;
        chip.device = devices[at];
        chip.listed.bus = libusb_get_bus_number(devices[at]);
        chip.listed.device = libusb_get_device_address(devices[at]);
        chip.listed.vendor = descriptor.idVendor;
        chip.listed.product = descriptor.idProduct;
        chip.listed.serial = string_from_sysfs(chip.listed.bus, chip.listed.device, "serial");
        chip.listed.description = string_from_sysfs(chip.listed.bus, chip.listed.device, "product");
        unsigned index = 0;
        for (const found_chip& earlier : chips)
            index += earlier.listed.vendor == chip.listed.vendor && earlier.listed.product == chip.listed.product;
        usb_device_name name{.kind = chip.listed.serial.empty() ? usb_name_kind::index : usb_name_kind::serial,
                             .vendor = chip.listed.vendor,
                             .product = chip.listed.product,
                             .serial = chip.listed.serial,
                             .index = index};
        chip.listed.text = usb_device_text(name);
        chips.push_back(std::move(chip));
    }
    // A serial number two chips share names neither: those are listed by place.
    for (found_chip& chip : chips)
        for (const found_chip& other : chips)
            if (&other != &chip && !chip.listed.serial.empty() && other.listed.serial == chip.listed.serial
                && other.listed.vendor == chip.listed.vendor && other.listed.product == chip.listed.product)
                chip.listed.text = bus_place_text(chip.listed);
    return chips;
}

bool names(const usb_device_name& name, const found_chip& chip, unsigned index_among_same)
{
    const listed_chip& listed = chip.listed;
    switch (name.kind) {
    case usb_name_kind::serial:
        return listed.vendor == name.vendor && listed.product == name.product && listed.serial == name.serial;
    case usb_name_kind::index:
        return listed.vendor == name.vendor && listed.product == name.product && index_among_same == name.index;
    case usb_name_kind::bus_place:
        return listed.bus == name.bus && listed.device == name.device;
    }
    return false;
}

std::string present_list(const std::vector<found_chip>& chips)
{
    if (chips.empty())
        return "no supported chip (" + std::string(supported_text) + ") is plugged in";
    std::string text = "the chips plugged in are: ";
    for (const found_chip& chip : chips) {
        char place[48];
        std::snprintf(place, sizeof place, " (bus %03u device %03u)", chip.listed.bus, chip.listed.device);
        text += (&chip == &chips.front() ? "" : ", ") + chip.listed.text + place;
    }
    return text;
}

// A name that fits more than one chip (clones often share a serial number)
// presses none: which one it would be is up to the order of the bus.
[[noreturn]] void refuse_shared_name(const std::string& text, std::vector<const found_chip*> fitting)
{
    std::ranges::sort(fitting, {}, [](const found_chip* chip) { return std::pair(chip->listed.bus, chip->listed.device); });
    std::string places;
    for (const found_chip* chip : fitting)
        places += (places.empty() ? "" : ", ") + bus_place_text(chip->listed);
    throw port_error("the USB chip name " + text + " fits " + std::to_string(fitting.size())
                         + " chips plugged in: " + places
                         + "; name one by its d: string (it changes when the chip is plugged in again), or give "
                           "the chips serial numbers of their own",
                     port_error::cause::no_port);
}

// The one chip the name names, from the kernel's list: none is opened.
listed_chip find_named_chip(libusb_context* context, const usb_device_name& name, const std::string& text)
{
    const device_list devices(context);
    if (devices.failed())
        throw port_error("cannot list the USB devices: " + std::string(libusb_strerror(devices.error())),
                         port_error::cause::no_port);
    const std::vector<found_chip> chips = supported_chips_present(devices);
    std::vector<const found_chip*> fitting;
    for (std::size_t at = 0, same = 0; at < chips.size(); ++at) {
        if (names(name, chips[at], static_cast<unsigned>(same)))
            fitting.push_back(&chips[at]);
        same += chips[at].listed.vendor == name.vendor && chips[at].listed.product == name.product;
    }
    if (fitting.size() > 1)
        refuse_shared_name(text, fitting);
    if (fitting.empty() && name.kind == usb_name_kind::bus_place) {
        // Something else at that place is never opened.
        for (std::size_t at = 0; at < devices.size(); ++at)
            if (libusb_get_bus_number(devices[at]) == name.bus && libusb_get_device_address(devices[at]) == name.device)
                throw port_error("the USB device at " + text + " is none of the supported chips, "
                                     + std::string(supported_text) + "; " + present_list(chips),
                                 port_error::cause::no_port);
    }
    if (fitting.empty())
        throw port_error("no USB chip " + text + " is plugged in; " + present_list(chips), port_error::cause::no_port);
    return fitting.front()->listed;
}

// libusb starts a thread of its own (hotplug events). Started with every
// signal blocked, it never takes a stop signal that the press waits for in
// its signalfd, nor ends the process by one behind the press's back.
ftdi_context* new_ftdi_context()
{
    const every_signal_blocked while_starting;
    return ftdi_new();
}

// The chip's device node, opened by this program: the guardian and the
// fault handlers write the release through this very descriptor
// (write_chip_pins), and libusb works through it too.
int open_node(const std::string& node, const std::string& text)
{
    const int descriptor = open(node.c_str(), O_RDWR | O_CLOEXEC);
    if (descriptor >= 0)
        return descriptor;
    const int error = errno;
    if (error == EACCES || error == EPERM)
        throw port_error("cannot open the USB chip " + text + " (" + node + "): permission denied on " + node + ": "
                         + permission_fix);
    throw port_error("cannot open the USB chip " + text + " (" + node + "): " + std::strerror(error),
                     error == ENOENT || error == ENODEV ? port_error::cause::no_port : port_error::cause::refused);
}

// The interface taken from the kernel's serial driver (ftdi_sio) and
// claimed; nothing is sent to the chip (no reset, no request). The driver
// is left detached: re-attached, it would bring back /dev/ttyUSBn, and
// whatever opens that (ModemManager's probe, brltty, a terminal) puts the
// chip back into serial function with RTS# and DTR# (D2, D4) low, which
// presses buttons 3 and 5. Unplugging the chip gives the serial port back.
int claim_chip(libusb_device_handle* handle)
{
    const int detached = libusb_detach_kernel_driver(handle, 0);
    const int claimed = libusb_claim_interface(handle, 0);
    if (claimed == 0)
        return 0;
    return detached != 0 && detached != LIBUSB_ERROR_NOT_FOUND ? detached : claimed;
}

}  // namespace

std::string usb_chip_setting_text(const usb_device_name& name)
{
    return usb_device_text(name);
}

usb_chip_port::usb_chip_port(const usb_device_name& name) : text_(usb_device_text(name))
{
    if (name.kind != usb_name_kind::bus_place && !supported(name.vendor, name.product))
        throw port_error("the USB device " + text_ + " is none of the supported chips, " + supported_text,
                         port_error::cause::no_port);
    ftdi_ = new_ftdi_context();
    if (ftdi_ == nullptr)
        throw port_error("cannot start libftdi for the USB chip " + text_);
    std::unique_ptr<ftdi_context, void (*)(ftdi_context*)> context(ftdi_, ftdi_free);
    const listed_chip chip = find_named_chip(ftdi_->usb_ctx, name, text_);
    lines_ = lines_of_chip(chip.vendor, chip.product, chip.description);
    const std::string node = node_of(chip.bus, chip.device);
    usbfs_ = open_node(node, text_);
    std::unique_ptr<int, void (*)(int*)> node_open(&usbfs_, [](int* descriptor) { close(*descriptor); });
    libusb_device_handle* handle = nullptr;
    if (const int error = libusb_wrap_sys_device(ftdi_->usb_ctx, usbfs_, &handle); error != 0)
        throw port_error("cannot open the USB chip " + text_ + " (" + node + "): " + libusb_strerror(error),
                         error == LIBUSB_ERROR_NO_DEVICE ? port_error::cause::no_port : port_error::cause::refused);
    // libftdi owns the handle from here (ftdi_usb_close releases the
    // interface and closes it, before the descriptor is closed); the
    // descriptor stays ours.
    ftdi_set_usbdev(ftdi_, handle);
    const auto close_handle = [](ftdi_context* ftdi) { ftdi_usb_close(ftdi); };
    std::unique_ptr<ftdi_context, decltype(close_handle)> opened(ftdi_, close_handle);
    if (const int error = claim_chip(handle); error != 0)
        throw port_error("cannot open the USB chip " + text_ + " (" + node + "): " + libusb_strerror(error)
                         + (error == LIBUSB_ERROR_BUSY ? " (another program has it)" : ""));
    if (const std::string failed = set_up_pins(); !failed.empty())
        throw port_error("cannot set up the USB chip " + text_ + " (" + node + ") for bit-bang output: " + failed);
    opened.release();
    node_open.release();
    context.release();
}

// No line may go low while the chip is set up, whatever state it was left
// in: bit-bang with its outputs on (as every run leaves it), or serial
// function with RTS# and DTR# low. All pins are first made inputs (they
// float high); only then the SIO reset that clears the chip's buffers,
// which also clears its output latch to 0 and may leave the bit mode as it
// was (so the pins are made inputs again); then 255 goes into the latch
// before any pin becomes an output. "" or what failed.
std::string usb_chip_port::set_up_pins()
{
    if (ftdi_set_bitmode(ftdi_, 0x00, BITMODE_BITBANG) < 0 || ftdi_usb_reset(ftdi_) < 0
        || ftdi_set_bitmode(ftdi_, 0x00, BITMODE_BITBANG) < 0)
        return ftdi_get_error_string(ftdi_);
    if (const int error = write_data(0xff); error != 0)
        return std::strerror(error);
    if (ftdi_set_bitmode(ftdi_, 0xff, BITMODE_BITBANG) < 0)
        return ftdi_get_error_string(ftdi_);
    return {};
}

// Bit-bang mode stays on, all pins high and driven: switched back to serial
// function, RTS# and DTR# could go low.
usb_chip_port::~usb_chip_port()
{
    ftdi_usb_close(ftdi_);
    close(usbfs_);
    ftdi_free(ftdi_);
}

// libftdi's ftdi_write_data says -1 for every failure; the user needs to
// know an unplugged chip from a refusal, so libusb's own answer is kept.
int usb_chip_port::write_data(std::uint8_t data) noexcept
{
    unsigned char byte = data;
    int written = 0;
    const int result = libusb_bulk_transfer(ftdi_->usb_dev, static_cast<unsigned char>(ftdi_->in_ep), &byte, 1,
                                            &written, ftdi_->usb_write_timeout);
    if (result != 0)
        return errno_of(result);
    return written == 1 ? 0 : EIO;
}

std::string usb_chip_port::refusal_of(std::uint8_t data) const
{
    return missing_lines_text(lines_, data, description());
}

int usb_chip_port::release() noexcept
{
    return retry_release([this] { return write_data(0xff); });
}

raw_line_writer usb_chip_port::raw_writer() const noexcept
{
    return write_chip_pins;
}

// Why not libftdi or libusb here: this runs in the guardian, a child forked
// from a process with threads (libusb's own among them), and in fault
// signal handlers. libusb is neither fork-safe nor async-signal-safe: its
// transfers take locks that another thread may hold forever in the child,
// allocate, and wait on its event thread, which the child does not have. The
// kernel's usbfs takes a whole bulk transfer in one ioctl on the descriptor
// libusb opened, whose claim of the interface is shared by the child. The
// FTDI chips here have one interface, its OUT endpoint 0x02.
int write_chip_pins(int usbfs, std::uint8_t data) noexcept
{
    unsigned char byte = data;
    usbdevfs_bulktransfer bulk{};
    bulk.ep = 0x02;
    bulk.len = 1;
    bulk.timeout = 100;  // ms: a stalled chip must not hold up the guardian's end
    bulk.data = &byte;
    int result;
    while ((result = ioctl(usbfs, USBDEVFS_BULK, &bulk)) < 0 && errno == EINTR) {
    }
    return result == 1 ? 0 : result < 0 ? errno : EIO;
}

}  // namespace zelk
