#include "settings.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#include "port_settings.h"
#include "profile_text.h"

namespace zelk {
namespace {

constexpr const char* settings_file = "./ZELK4p.ini";
// A settings file holds a line or two; anything larger is no settings file,
// and reading it whole (a link to a huge file) would only cost time.
constexpr std::size_t largest_settings_file = 1 << 20;

std::string value_as_given = default_port_address_text;

// The file's bytes, nothing when there is no such file, or why it cannot
// be read.
struct settings_bytes {
    std::optional<std::string> bytes;
    std::string failure;  // empty: no failure
};

settings_bytes failed(std::string reason)
{
    return {.bytes = std::nullopt, .failure = std::move(reason)};
}

std::string not_regular(mode_t mode)
{
    if (S_ISDIR(mode))
        return std::strerror(EISDIR);
    const char* kind = S_ISFIFO(mode) ? "a FIFO"
        : S_ISCHR(mode)              ? "a character device"
        : S_ISBLK(mode)              ? "a block device"
        : S_ISSOCK(mode)             ? "a socket"
                                     : "a special file";
    return std::string("it is ") + kind + ", not a regular file";
}

// stat found nothing: either there is no file (the default applies, as on
// Windows), or the name is a link to nothing.
settings_bytes missing_or_dangling()
{
    char target[256];
    const ssize_t length = readlink(settings_file, target, sizeof target - 1);
    if (length < 0)
        return {};
    return failed("it is a dangling link (to '" + std::string(target, static_cast<std::size_t>(length)) + "')");
}

settings_bytes read_open_file(int descriptor)
{
    struct stat status {};
    if (fstat(descriptor, &status) != 0)
        return failed(std::strerror(errno));
    if (!S_ISREG(status.st_mode))  // replaced since it was looked at
        return failed(not_regular(status.st_mode));
    std::string bytes;
    char chunk[4096];
    while (bytes.size() <= largest_settings_file) {
        const ssize_t got = read(descriptor, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return failed(std::strerror(errno));
        if (got == 0)
            break;
        bytes.append(chunk, static_cast<std::size_t>(got));
    }
    if (bytes.size() > largest_settings_file)
        return failed("it is larger than 1 MiB, too large for a settings file");
    return {.bytes = std::move(bytes), .failure = {}};
}

// A missing file gives the default, as on Windows. A file that exists but
// cannot be read is an error here: guessing the default address could press
// a button on another port than the one the file names. Only a regular file
// is opened: opening a device can act on it (a serial line raises its
// control lines), and reading a FIFO or a device could block or never end.
settings_bytes read_settings_bytes()
{
    struct stat status {};
    if (stat(settings_file, &status) != 0)
        return errno == ENOENT ? missing_or_dangling() : failed(std::strerror(errno));
    if (!S_ISREG(status.st_mode))
        return failed(not_regular(status.st_mode));
    // Non-blocking all the same: what is opened may differ from what was looked at.
    const int descriptor = open(settings_file, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (descriptor < 0)
        return failed(std::strerror(errno));
    settings_bytes result = read_open_file(descriptor);
    close(descriptor);
    return result;
}

}  // namespace

bool load_settings()
{
    const settings_bytes file = read_settings_bytes();
    if (!file.failure.empty()) {
        std::fprintf(stderr, "zelk_ctrl: cannot read %s: %s\n", settings_file, file.failure.c_str());
        return false;
    }
    const std::optional<std::string> value =
        file.bytes ? read_profile_value(*file.bytes, settings_section, settings_key) : std::nullopt;
    // Cut where the Windows program's buffer cuts it.
    value_as_given = value ? value->substr(0, longest_settings_value) : default_port_address_text;
    if (!take_port_address(value_as_given)) {
        std::fprintf(stderr, "%s\n", settings_error_text);
        return false;
    }
    return true;
}

const std::string& port_address_as_given()
{
    return value_as_given;
}

}  // namespace zelk
