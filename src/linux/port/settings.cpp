#include "settings.h"

#include "said_error.h"
#include "unique_descriptor.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "port_settings.h"
#include "profile_text.h"

namespace zelk {
namespace {

constexpr std::string_view settings_name = "ZELK4p.ini";
// A settings file holds a line or two; anything larger is no settings file,
// and reading it whole (a link to a huge file) would only cost time.
constexpr std::size_t largest_settings_file = 1 << 20;

std::string value_as_given = default_port_address_text;
std::optional<usb_device_name> usb_device;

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

// The current folder, open for looking up names in it. Looked up by its
// descriptor, the file is found in the same folder every time.
class current_folder {
public:
    current_folder() : descriptor_(open(".", O_PATH | O_DIRECTORY | O_CLOEXEC)) {}

    int descriptor() const { return descriptor_.get(); }

private:
    unique_descriptor descriptor_;
};

// A folder removed while it is a process's current folder stays empty for
// good: a file made at its old path lands in another folder. Windows holds
// a process's current folder open and refuses to remove it, so there the
// file could not have gone; here the default would be a guess.
constexpr const char* removed_folder_reason =
    "the current folder no longer exists (it was removed, perhaps made anew at its path); "
    "start zelk_ctrl again from the folder";

// The kernel tells it twice: the folder has no links left, and it has no
// path for getcwd. Either suffices; file systems differ in what they count.
bool removed(int folder)
{
    struct stat status {};
    if (fstat(folder, &status) == 0 && status.st_nlink == 0)
        return true;
    char path[PATH_MAX];
    return getcwd(path, sizeof path) == nullptr && errno == ENOENT;
}

char lower(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool same_but_case(std::string_view a, std::string_view b)
{
    return std::ranges::equal(a, b, [](char x, char y) { return lower(x) == lower(y); });
}

// The name the settings file has in the folder, found as Windows finds it,
// without regard to ASCII letter case (a file from Windows or a FAT stick
// may well be ZELK4P.INI). When ZELK4p.ini itself is there it is the one,
// as under Wine, which looks for the exact name first. Of two or more other
// spellings without it none is taken: Windows could not hold them side by
// side, nothing tells which one was meant, and a wrong guess presses on
// another port. A folder that cannot be listed is only asked for the exact
// name.
struct settings_name_found {
    std::string name;     // empty: no settings file
    std::string failure;  // empty: no failure
};

std::string listed(const std::vector<std::string>& names)
{
    std::string text;
    for (std::size_t at = 0; at < names.size(); ++at)
        text += (at == 0 ? "" : at + 1 == names.size() ? " and " : ", ") + names[at];
    return text;
}

settings_name_found find_settings_name(int folder)
{
    const int listing = openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listing < 0)
        return {.name = std::string(settings_name), .failure = {}};
    DIR* entries = fdopendir(listing);
    if (entries == nullptr) {
        close(listing);
        return {.name = std::string(settings_name), .failure = {}};
    }
    std::vector<std::string> names;
    bool exact = false;
    errno = 0;
    while (const dirent* entry = readdir(entries)) {
        const std::string_view name = entry->d_name;
        exact = exact || name == settings_name;
        if (same_but_case(name, settings_name))
            names.emplace_back(name);
        errno = 0;
    }
    const int listing_error = errno;
    closedir(entries);
    if (listing_error != 0)
        return {.name = {}, .failure = std::strerror(listing_error)};
    if (exact || names.empty())
        return {.name = exact ? std::string(settings_name) : std::string(), .failure = {}};
    if (names.size() == 1)
        return {.name = names.front(), .failure = {}};
    std::ranges::sort(names);
    return {.name = {},
            .failure = listed(names) + " are there, names Windows takes for one file: keep only one of them"};
}

// Looking the name up found nothing: either there is no file (the default
// applies, as on Windows), or the name is a link to nothing.
settings_bytes missing_or_dangling(int folder, const std::string& name)
{
    char target[256];
    const ssize_t length = readlinkat(folder, name.c_str(), target, sizeof target - 1);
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
settings_bytes read_settings_bytes(int folder, const std::string& name)
{
    struct stat status {};
    if (fstatat(folder, name.c_str(), &status, 0) != 0)
        return errno == ENOENT ? missing_or_dangling(folder, name) : failed(std::strerror(errno));
    if (!S_ISREG(status.st_mode))
        return failed(not_regular(status.st_mode));
    // Non-blocking all the same: what is opened may differ from what was looked at.
    const unique_descriptor file(openat(folder, name.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!file)
        return failed(std::strerror(errno));
    return read_open_file(file.get());
}

// The settings file's bytes from the current folder, and the name it was
// read by, for messages.
settings_bytes read_settings_file(std::string& shown_name)
{
    const current_folder folder;
    if (folder.descriptor() < 0)
        return failed(errno == ENOENT ? removed_folder_reason : std::strerror(errno));
    if (removed(folder.descriptor()))
        return failed(removed_folder_reason);
    const settings_name_found found = find_settings_name(folder.descriptor());
    if (!found.failure.empty())
        return failed(found.failure);
    if (found.name.empty())
        return {};
    shown_name = found.name;
    return read_settings_bytes(folder.descriptor(), found.name);
}

}  // namespace

std::optional<settings_failure> read_settings()
{
    std::string shown_name(settings_name);
    const settings_bytes file = read_settings_file(shown_name);
    if (!file.failure.empty())
        return settings_failure{settings_failure::kind::unreadable,
                                "cannot read ./" + shown_name + ": " + file.failure};
    // What the Windows program's buffer receives.
    const std::optional<std::string> value =
        file.bytes ? read_profile_value(*file.bytes, settings_section, settings_key, longest_settings_value + 1)
                   : std::nullopt;
    value_as_given = value.value_or(default_port_address_text);
    if (!take_port_address(value_as_given))
        return settings_failure{settings_failure::kind::port_address, settings_error_text};
    // Read as the port address is. The port address is still checked above
    // when a chip is named: the same file serves the Windows program.
    const std::optional<std::string> chip =
        file.bytes ? read_profile_value(*file.bytes, settings_section, usb_device_key, longest_settings_value + 1)
                   : std::nullopt;
    usb_device.reset();
    if (chip && !chip->empty()) {
        const parsed_usb_device_name parsed = parse_usb_device_name(*chip);
        if (!parsed.name)
            return settings_failure{settings_failure::kind::usb_device,
                                    "error in ./" + shown_name + ": " + parsed.error};
        usb_device = parsed.name;
    }
    return std::nullopt;
}

bool load_settings()
{
    const std::optional<settings_failure> failure = read_settings();
    if (!failure)
        return true;
    // The Windows program's own words for a bad address, without a name.
    if (failure->what == settings_failure::kind::port_address)
        std::fprintf(stderr, "%s\n", failure->text.c_str());
    else
        say_error(failure->text);
    return false;
}

const std::string& port_address_as_given()
{
    return value_as_given;
}

const std::optional<usb_device_name>& usb_device_setting()
{
    return usb_device;
}

}  // namespace zelk
