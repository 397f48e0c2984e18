#include "usb_device_name.h"

#include <charconv>
#include <cstdio>
#include <limits>

namespace zelk {
namespace {

constexpr const char* forms_text = "s:VENDOR:PRODUCT:SERIAL, i:VENDOR:PRODUCT[:INDEX] or d:BUS/DEVICE";

parsed_usb_device_name refused(std::string_view text, std::string_view why)
{
    std::string error = "usb device \"";
    error.append(text);
    error += "\" is not a chip's name: ";
    error.append(why);
    error += " (write ";
    error += forms_text;
    error += ", e.g. s:0x0403:0x6001:A50285BI)";
    return {.name = std::nullopt, .error = std::move(error)};
}

// Digits only, all of the text, within `largest`.
template <class T>
std::optional<T> whole_number(std::string_view text, int base, T largest)
{
    if (base == 16 && text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X'))
        text.remove_prefix(2);
    unsigned long value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    if (text.empty() || error != std::errc{} || end != text.data() + text.size() || value > largest)
        return std::nullopt;
    return static_cast<T>(value);
}

std::optional<std::uint16_t> usb_identifier(std::string_view text)
{
    return whole_number<std::uint16_t>(text, 16, 0xffff);
}

// Splits off the text up to the next `separator`; the rest stays in `text`.
std::optional<std::string_view> next_field(std::string_view& text, char separator)
{
    const auto at = text.find(separator);
    if (at == std::string_view::npos)
        return std::nullopt;
    const std::string_view field = text.substr(0, at);
    text.remove_prefix(at + 1);
    return field;
}

parsed_usb_device_name by_identifiers(std::string_view whole, std::string_view rest, usb_name_kind kind)
{
    usb_device_name name{.kind = kind};
    const auto vendor_text = next_field(rest, ':');
    if (!vendor_text)
        return refused(whole, "no product identifier");
    const auto vendor = usb_identifier(*vendor_text);
    if (!vendor)
        return refused(whole, "the vendor identifier is not a hexadecimal number up to ffff");
    std::string_view product_text = rest;
    const auto before_last = next_field(rest, ':');
    if (before_last)
        product_text = *before_last;
    else
        rest = {};
    const auto product = usb_identifier(product_text);
    if (!product)
        return refused(whole, "the product identifier is not a hexadecimal number up to ffff");
    name.vendor = *vendor;
    name.product = *product;
    if (kind == usb_name_kind::serial) {
        if (!before_last || rest.empty())
            return refused(whole, "no serial number");
        name.serial = std::string(rest);
        return {.name = name, .error = {}};
    }
    if (before_last) {
        const auto index = whole_number<unsigned>(rest, 10, 1000);
        if (!index)
            return refused(whole, "the index is not a number from 0 to 1000");
        name.index = *index;
    }
    return {.name = name, .error = {}};
}

parsed_usb_device_name by_bus_place(std::string_view whole, std::string_view rest)
{
    const auto bus_text = next_field(rest, '/');
    const auto bus = bus_text ? whole_number<unsigned>(*bus_text, 10, 255) : std::nullopt;
    const auto device = whole_number<unsigned>(rest, 10, 255);
    if (!bus || !device)
        return refused(whole, "the place is not BUS/DEVICE, two numbers as lsusb shows them");
    return {.name = usb_device_name{.kind = usb_name_kind::bus_place, .bus = *bus, .device = *device},
            .error = {}};
}

}  // namespace

parsed_usb_device_name parse_usb_device_name(std::string_view text)
{
    if (text.size() < 2 || text[1] != ':')
        return refused(text, "it does not start with s:, i: or d:");
    const std::string_view rest = text.substr(2);
    switch (text[0]) {
    case 's':
        return by_identifiers(text, rest, usb_name_kind::serial);
    case 'i':
        return by_identifiers(text, rest, usb_name_kind::index);
    case 'd':
        return by_bus_place(text, rest);
    default:
        return refused(text, "it does not start with s:, i: or d:");
    }
}

std::string usb_device_text(const usb_device_name& name)
{
    char text[64];
    switch (name.kind) {
    case usb_name_kind::serial:
        std::snprintf(text, sizeof text, "s:0x%04x:0x%04x:", name.vendor, name.product);
        return text + name.serial;
    case usb_name_kind::index:
        std::snprintf(text, sizeof text, "i:0x%04x:0x%04x:%u", name.vendor, name.product, name.index);
        return text;
    case usb_name_kind::bus_place:
        std::snprintf(text, sizeof text, "d:%03u/%03u", name.bus, name.device);
        return text;
    }
    return {};
}

}  // namespace zelk
