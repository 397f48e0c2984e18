#include "settings.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "number_scan.h"
#include "profile_text.h"

namespace zelk {

int port_address = 0x278;

namespace {

constexpr const char* settings_file = "./ZELK4p.ini";
constexpr const char* default_address = "0x278";
constexpr std::size_t longest_value = 255;  // what the Windows program's buffer holds

struct value_text {
    bool readable = true;
    std::string text = default_address;
};

// A missing file gives the default, as on Windows. A file that exists but
// cannot be read is an error here: guessing the default address could press
// a button on another port than the one the file names.
value_text read_value_text()
{
    std::ifstream file(settings_file, std::ios::binary);
    if (!file.is_open()) {
        if (errno == ENOENT)
            return {};
        std::fprintf(stderr, "zelk_ctrl: cannot read %s: %s\n", settings_file, std::strerror(errno));
        return {.readable = false};
    }
    errno = 0;
    const auto value = read_profile_value(file, "zelk control", "port address");
    if (file.bad()) {  // a folder of that name, an I/O error
        std::fprintf(stderr, "zelk_ctrl: cannot read %s: %s\n", settings_file,
                     std::strerror(errno != 0 ? errno : EIO));
        return {.readable = false};
    }
    return {.text = value ? value->substr(0, longest_value) : default_address};
}

}  // namespace

bool load_settings()
{
    const value_text value = read_value_text();
    if (!value.readable)
        return false;
    // A number outside the int range is refused like any malformed value.
    const scanned_number address = scan_number(value.text);
    if (address.status != number_status::accepted) {
        std::fputs("Error in initialization file\nPort address should be an integer number\n", stderr);
        return false;
    }
    port_address = address.value;
    return true;
}

}  // namespace zelk
