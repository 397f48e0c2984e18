#include "settings.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "port_settings.h"
#include "profile_text.h"

namespace zelk {
namespace {

constexpr const char* settings_file = "./ZELK4p.ini";

struct value_text {
    bool readable = true;
    std::string text = default_port_address_text;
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
    const auto value = read_profile_value(file, settings_section, settings_key);
    if (file.bad()) {  // a folder of that name, an I/O error
        std::fprintf(stderr, "zelk_ctrl: cannot read %s: %s\n", settings_file,
                     std::strerror(errno != 0 ? errno : EIO));
        return {.readable = false};
    }
    // Cut where the Windows program's buffer cuts it.
    return {.text = value ? value->substr(0, longest_settings_value) : default_port_address_text};
}

}  // namespace

bool load_settings()
{
    const value_text value = read_value_text();
    if (!value.readable)
        return false;
    if (!take_port_address(value.text)) {
        std::fprintf(stderr, "%s\n", settings_error_text);
        return false;
    }
    return true;
}

}  // namespace zelk
