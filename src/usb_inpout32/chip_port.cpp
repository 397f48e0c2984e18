#include "chip_port.h"

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <optional>

#include "chip_lines.h"
#include "d2xx.h"
#include "hex_text.h"
#include "port_settings.h"
#include "press_sequence.h"
#include "usb_device_name.h"

namespace zelk::usb {
namespace {

constexpr const char* settings_file = ".\\ZELK4p.ini";
constexpr std::uint8_t all_high = 0xff;

std::string call_failed(const char* function, d2xx::status code)
{
    return std::string(function) + ": " + d2xx::status_name(code);
}

// ftd2xx.dll's functions, found once. The library is taken from the system
// folder alone, where the chip's driver installs it: a file of that name in
// the program's folder, the current one or on PATH is never loaded.
struct d2xx_library {
    bool tried = false;
    std::string problem;  // why it cannot be used, when empty() is false
    d2xx::create_device_info_list_function create_device_info_list = nullptr;
    d2xx::get_device_info_detail_function get_device_info_detail = nullptr;
    d2xx::open_function open = nullptr;
    d2xx::open_ex_function open_ex = nullptr;
    d2xx::close_function close = nullptr;
    d2xx::reset_device_function reset_device = nullptr;
    d2xx::set_bit_mode_function set_bit_mode = nullptr;
    d2xx::get_bit_mode_function get_bit_mode = nullptr;
    d2xx::write_function write = nullptr;
    d2xx::set_timeouts_function set_timeouts = nullptr;

    bool load()
    {
        if (tried)
            return problem.empty();
        tried = true;
        HMODULE module = LoadLibraryExW(L"ftd2xx.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
        if (module == nullptr && GetLastError() == ERROR_INVALID_PARAMETER) {
            // Windows 7 without its loader update knows no search flags:
            // the system folder's file by its full path instead.
            wchar_t path[MAX_PATH];
            const UINT length = GetSystemDirectoryW(path, MAX_PATH - 16);
            if (length > 0 && length < MAX_PATH - 16) {
                lstrcatW(path, L"\\ftd2xx.dll");
                module = LoadLibraryExW(path, nullptr, 0);
            }
        }
        if (module == nullptr) {
            problem = "ftd2xx.dll, the FTDI chip's D2XX driver library, is not in the Windows system folder "
                      "(error " + std::to_string(GetLastError()) + "): install the chip's D2XX driver from FTDI";
            return false;
        }
        const char* missing = nullptr;
        auto bind = [&](auto& function, const char* name) {
            function = reinterpret_cast<std::remove_reference_t<decltype(function)>>(
                reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
            if (function == nullptr && missing == nullptr)
                missing = name;
        };
        bind(create_device_info_list, "FT_CreateDeviceInfoList");
        bind(get_device_info_detail, "FT_GetDeviceInfoDetail");
        bind(open, "FT_Open");
        bind(open_ex, "FT_OpenEx");
        bind(close, "FT_Close");
        bind(reset_device, "FT_ResetDevice");
        bind(set_bit_mode, "FT_SetBitMode");
        bind(get_bit_mode, "FT_GetBitMode");
        bind(write, "FT_Write");
        bind(set_timeouts, "FT_SetTimeouts");
        if (missing != nullptr) {
            // Kept loaded: freeing a library here could run under the loader's lock.
            problem = std::string("ftd2xx.dll in the Windows system folder has no ") + missing
                      + ": install the chip's D2XX driver from FTDI again";
            return false;
        }
        return true;
    }
};

// One chip the driver lists.
struct listed_chip {
    DWORD position = 0;  // in the driver's list (FT_Open's number)
    bool in_use = false;  // open elsewhere: the driver tells nothing else
    std::uint16_t vendor = 0;
    std::uint16_t product = 0;
    std::string serial;
    std::string description;  // the product string, as "FT230X Basic UART"
    DWORD location = 0;  // where on the bus; 0 when the driver does not tell
    unsigned index = 0;  // among the chips of its vendor and product before it
};

struct settings {
    bool read = false;
    std::optional<usb_device_name> chip;
    std::string chip_problem;
    std::optional<std::uint16_t> address;
    std::string address_problem;
};

std::int64_t performance_counter()
{
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return now.QuadPart;
}

// Keeps the spacing the program asked between writes (write_port).
class write_spacing {
public:
    // Returns when the byte asked at `asked_at` may go to the pins.
    void wait_for_turn(std::int64_t asked_at)
    {
        if (asked_at == 0)
            asked_at = performance_counter();
        if (previous_asked_ != 0) {
            const std::int64_t due = previous_written_ + (asked_at - previous_asked_);
            for (std::int64_t left = due - performance_counter(); left > 0; left = due - performance_counter()) {
                if (left > 2 * ticks_per_ms())
                    Sleep(1);
                else
                    YieldProcessor();  // the last stretch: a sleep could overshoot by a whole tick
            }
        }
        previous_asked_ = asked_at;
    }

    // The byte's write has returned: the next byte is spaced from now. A
    // chip that takes a byte late (a write that waits on a busy bus) may put
    // it on the pins as late as the call's return, so a hold counted from
    // before the call could end on the pins before it began.
    void written() { previous_written_ = performance_counter(); }

private:
    static std::int64_t ticks_per_ms()
    {
        static const std::int64_t ticks = [] {
            LARGE_INTEGER frequency;
            QueryPerformanceFrequency(&frequency);
            return frequency.QuadPart / 1000;
        }();
        return ticks;
    }

    std::int64_t previous_asked_ = 0;
    std::int64_t previous_written_ = 0;
};

struct port_state {
    settings from_file;
    write_spacing spacing;
    d2xx_library library;
    d2xx::handle chip = nullptr;
    std::string chip_text;  // the chip as the user names it, for messages
    chip_lines lines;       // the data lines the open chip brings out (src/rules)
    // The last release was not taken: the chip is kept open so that 255 is
    // tried again, first thing at the next access and as the library is
    // let go of (a release may be written twice, a press never).
    bool release_owed = false;
};

port_state state;
SRWLOCK state_lock = SRWLOCK_INIT;

void read_settings(settings& into)
{
    if (into.read)
        return;
    into.read = true;
    char text[longest_settings_value + 1];
    GetPrivateProfileStringA(settings_section, settings_key, default_port_address_text, text, sizeof text,
                             settings_file);
    if (take_port_address(text))
        into.address = io_port_address(port_address);
    else
        into.address_problem = std::string("port address \"") + text + "\" in " + settings_file
                               + " is no number: no chip is driven (write e.g. port address=0x278)";
    GetPrivateProfileStringA(settings_section, usb_device_key, "", text, sizeof text, settings_file);
    if (text[0] == '\0') {
        into.chip_problem = std::string("no \"") + usb_device_key + "\" line in " + settings_file
                            + ", section [" + settings_section + "]: name the chip to drive, e.g. "
                            + usb_device_key + "=s:0x0403:0x6001:A50285BI";
        return;
    }
    parsed_usb_device_name parsed = parse_usb_device_name(text);
    if (!parsed.name) {
        into.chip_problem = parsed.error + " in " + settings_file;
        return;
    }
    if (parsed.name->kind == usb_name_kind::bus_place) {
        into.chip_problem = std::string(usb_device_key) + " \"" + text
                            + "\": the FTDI D2XX driver does not tell where on the bus a chip sits; name the chip "
                              "by its serial number (s:VENDOR:PRODUCT:SERIAL) or index (i:VENDOR:PRODUCT:INDEX)";
        return;
    }
    into.chip = parsed.name;
}

// A chip open in another program is listed with its flags alone: which
// chip it is stays hidden (a driver that does tell is believed).
bool is_told(const listed_chip& chip)
{
    return !chip.in_use || chip.vendor != 0 || chip.product != 0;
}

std::vector<listed_chip> list_chips(const d2xx_library& library)
{
    std::vector<listed_chip> chips;
    DWORD count = 0;
    if (library.create_device_info_list(&count) != d2xx::ok)
        return chips;
    for (DWORD position = 0; position < count && position < 64; ++position) {
        DWORD flags = 0, type = 0, id = 0, location = 0;
        char serial[d2xx::serial_buffer * 4] = {};
        char description[d2xx::description_buffer * 2] = {};
        d2xx::handle opened = nullptr;
        if (library.get_device_info_detail(position, &flags, &type, &id, &location, serial, description, &opened)
            != d2xx::ok)
            continue;
        serial[sizeof serial - 1] = '\0';
        description[sizeof description - 1] = '\0';
        listed_chip chip{.position = position, .in_use = (flags & d2xx::flag_opened) != 0,
                         .vendor = d2xx::vendor_of(id), .product = d2xx::product_of(id), .serial = serial,
                         .description = description, .location = location};
        for (const listed_chip& earlier : chips)
            chip.index += is_told(earlier) && earlier.vendor == chip.vendor && earlier.product == chip.product;
        chips.push_back(chip);
    }
    return chips;
}

// The chip's name as the user copies it into the settings.
std::string chip_name(const listed_chip& chip)
{
    usb_device_name name{.vendor = chip.vendor, .product = chip.product};
    if (chip.serial.empty()) {
        name.kind = usb_name_kind::index;
        name.index = chip.index;
    } else {
        name.kind = usb_name_kind::serial;
        name.serial = chip.serial;
    }
    return usb_device_text(name);
}

// "chips present: s:0x0403:0x6001:A1, ...", so the right one can be copied.
std::string present_chips(const std::vector<listed_chip>& chips)
{
    std::string names;
    unsigned in_use = 0;
    for (const listed_chip& chip : chips) {
        if (!is_told(chip)) {
            ++in_use;
            continue;
        }
        names += names.empty() ? "" : ", ";
        names += chip_name(chip);
    }
    if (names.empty() && in_use == 0)
        return "no FTDI chip is plugged in";
    std::string text = names.empty() ? "no FTDI chip is free" : "chips present: " + names;
    if (in_use > 0)
        text += "; " + std::to_string(in_use) + " in use by another program, which hides the name";
    return text;
}

void close_chip(port_state& port)
{
    if (port.chip != nullptr)
        port.library.close(port.chip);
    port.chip = nullptr;
    port.release_owed = false;
}

// How long one byte may take to reach the pins before FT_Write gives up:
// a chip that stops taking data holds an access this long at most. A byte
// takes well under a millisecond.
constexpr ULONG write_timeout_ms = 1000;

struct write_result {
    d2xx::status code = d2xx::ok;  // FT_OK only when the chip took the byte
    bool timed_out = false;        // FT_Write gave up after write_timeout_ms
};

double ms_since(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// One byte on the pins, once. D2XX ends a write that ran out of time with
// FT_OK and nothing written, as it may end a refused one: the time taken
// tells them apart.
write_result write_byte(const port_state& port, std::uint8_t data)
{
    const auto started = std::chrono::steady_clock::now();
    UCHAR byte = data;
    DWORD written = 0;
    const d2xx::status code = port.library.write(port.chip, &byte, 1, &written);
    if (code == d2xx::ok && written == 1)
        return {};
    if (code != d2xx::ok)
        return {.code = code};
    return {.code = d2xx::io_error, .timed_out = ms_since(started) >= write_timeout_ms / 2.0};
}

// 255, every line high, tried again every 2 ms while the chip refuses it,
// until 25 ms have passed since the first refusal: a release that the chip
// takes at last still reaches the lines well within 50 ms of the hold's
// end. One more try is always made after a refusal, however long the first
// try or the pause took (a busy machine must not use up the span before a
// second look). A write that ran out of time is a refusal like any other:
// a chip that was busy for a second may take the next byte at once.
constexpr DWORD retry_span_ms = 25;
constexpr DWORD retry_pause_ms = 2;

struct release_result {
    write_result last;  // the last try's
    unsigned tries = 0;
    double spent_ms = 0;  // from the first try's call to the last one's return
};

release_result write_release(const port_state& port)
{
    const auto started = std::chrono::steady_clock::now();
    release_result release{.last = write_byte(port, all_high), .tries = 1};
    if (release.last.code != d2xx::ok) {
        const auto refused = std::chrono::steady_clock::now();
        do {
            Sleep(retry_pause_ms);
            release.last = write_byte(port, all_high);
            ++release.tries;
        } while (release.last.code != d2xx::ok && ms_since(refused) < retry_span_ms);
    }
    release.spent_ms = ms_since(started);
    return release;
}

// What was tried, as it was: "in 13 tries over 26 ms".
std::string release_tries(const release_result& release)
{
    return "in " + std::to_string(release.tries) + (release.tries == 1 ? " try" : " tries") + " over "
           + std::to_string(static_cast<long long>(release.spent_ms + 0.5)) + " ms";
}

std::string write_failure(const write_result& result)
{
    if (result.timed_out)
        return "FT_Write: not taken within " + std::to_string(write_timeout_ms) + " ms";
    return call_failed("FT_Write", result.code);
}

// No line may go low while the chip is set up. Whatever mode the chip is
// in, all pins are first made inputs (bit-bang with mask 0: the lines float
// high); the reset that clears the chip's buffers also clears its output
// latch to 0, so 255 goes into the latch before any pin becomes an output.
bool set_up_chip(port_state& port, said& words)
{
    const d2xx_library& library = port.library;
    const char* step = "FT_SetTimeouts";
    d2xx::status code = library.set_timeouts(port.chip, write_timeout_ms, write_timeout_ms);
    if (code == d2xx::ok) {
        step = "FT_SetBitMode";
        code = library.set_bit_mode(port.chip, 0x00, d2xx::mode_asynchronous_bit_bang);
    }
    if (code == d2xx::ok) {
        step = "FT_ResetDevice";
        code = library.reset_device(port.chip);
    }
    if (code == d2xx::ok) {
        step = "FT_SetBitMode";
        code = library.set_bit_mode(port.chip, 0x00, d2xx::mode_asynchronous_bit_bang);
    }
    write_result high{};
    if (code == d2xx::ok) {
        step = "FT_Write";
        high = write_byte(port, all_high);
        code = high.code;
    }
    if (code == d2xx::ok) {
        step = "FT_SetBitMode";
        code = library.set_bit_mode(port.chip, 0xff, d2xx::mode_asynchronous_bit_bang);
    }
    if (code == d2xx::ok)
        return true;
    const std::string failure = high.code != d2xx::ok ? write_failure(high) : call_failed(step, code);
    words.push_back("the chip " + port.chip_text + " could not be set to bit-bang mode (" + failure
                    + "): is it an FT232R, FT245R or FT-X chip?");
    close_chip(port);
    return false;
}

// The chip the user named, from the driver's list: exactly one chip, or
// none with the reason said. Clone chips often share a serial number, and
// a name that fits two chips presses neither.
std::optional<listed_chip> choose_chip(const std::vector<listed_chip>& chips, const usb_device_name& name,
                                       const std::string& text, said& words)
{
    auto fits = [&](const listed_chip& chip) {
        return is_told(chip) && chip.vendor == name.vendor && chip.product == name.product;
    };
    if (name.kind == usb_name_kind::serial) {
        std::vector<listed_chip> matching;
        for (const listed_chip& chip : chips)
            if (fits(chip) && chip.serial == name.serial)
                matching.push_back(chip);
        if (matching.size() == 1)
            return matching.front();
        if (matching.size() > 1) {
            std::string each;
            for (const listed_chip& chip : matching) {
                usb_device_name by_index{.vendor = chip.vendor, .product = chip.product, .index = chip.index};
                each += (each.empty() ? "" : ", ") + usb_device_text(by_index) + " at location "
                        + hex_text(chip.location, 4);
            }
            words.push_back(std::to_string(matching.size()) + " chips answer to " + text
                            + " (they share the serial number): " + each
                            + "; neither is pressed: name one of them by its index (i:VENDOR:PRODUCT:INDEX)");
        }
        return std::nullopt;  // none seen: open_chip asks the driver whether it is one in use
    }
    unsigned count = 0;
    for (const listed_chip& chip : chips) {
        if (!is_told(chip)) {
            // It may be the chip named, or one before it: the count cannot
            // be made, and another chip is never pressed in its place.
            words.push_back("the chip " + text + " cannot be counted to: a chip before it, or it, is in use by "
                            "another program, which hides what chip that is (close that program, or name the "
                            "chip by its serial number)");
            return std::nullopt;
        }
        if (fits(chip) && count++ == name.index)
            return chip;
    }
    return std::nullopt;
}

// By its place on the bus, so that a chip sharing its serial number with
// another is never taken for it; by its place in the list where the driver
// tells no location.
d2xx::status open_listed_chip(port_state& port, const listed_chip& chip)
{
    if (chip.location == 0)
        return port.library.open(static_cast<int>(chip.position), &port.chip);
    return port.library.open_ex(reinterpret_cast<PVOID>(static_cast<ULONG_PTR>(chip.location)),
                                d2xx::open_by_location, &port.chip);
}

bool open_chip(port_state& port, said& words)
{
    if (port.chip != nullptr)
        return true;
    if (!port.library.load()) {
        words.push_back(port.library.problem);
        return false;
    }
    const std::vector<listed_chip> chips = list_chips(port.library);
    if (!port.from_file.chip) {
        words.push_back(port.from_file.chip_problem + " (" + present_chips(chips) + ")");
        return false;
    }
    const usb_device_name& name = *port.from_file.chip;
    port.chip_text = usb_device_text(name);
    const std::size_t said_before = words.size();
    const std::optional<listed_chip> chosen = choose_chip(chips, name, port.chip_text, words);
    if (words.size() != said_before)
        return false;
    const char* call = "FT_OpenEx";
    d2xx::status code = d2xx::device_not_found;
    if (chosen) {
        call = chosen->location == 0 ? "FT_Open" : "FT_OpenEx";
        code = open_listed_chip(port, *chosen);
    } else if (name.kind == usb_name_kind::serial
               && std::none_of(chips.begin(), chips.end(),
                               [&](const listed_chip& chip) { return is_told(chip) && chip.serial == name.serial; })) {
        // Not among the chips the driver tells of: is it one in use? Asked
        // only when no chip told of has the serial, so that this never opens
        // a chip of another kind.
        std::string serial = name.serial;
        code = port.library.open_ex(serial.data(), d2xx::open_by_serial_number, &port.chip);
        if (code == d2xx::ok) {  // plugged in since the list was made: the next access lists it
            close_chip(port);
            code = d2xx::device_not_found;
        }
    }
    if (code != d2xx::ok) {
        port.chip = nullptr;
        if (code == d2xx::device_not_opened)
            words.push_back("the chip " + port.chip_text
                            + " is in use by another program (" + call_failed(call, code)
                            + "): close that program, or name another chip");
        else
            words.push_back("no chip " + port.chip_text + " is present (" + present_chips(chips) + ")");
        return false;
    }
    // Opened only when chosen; a chip of unknown lines is taken to have all eight.
    port.lines = chosen ? lines_of_chip(chosen->vendor, chosen->product, chosen->description) : chip_lines{};
    return set_up_chip(port, words);
}

// Is `address` the port this library stands for? Anything else is said once.
bool is_our_port(port_state& port, std::uint16_t address, const char* access, said& words)
{
    read_settings(port.from_file);
    if (!port.from_file.address) {
        words.push_back(port.from_file.address_problem);
        return false;
    }
    if (address == *port.from_file.address)
        return true;
    words.push_back(std::string(access) + " on " + hex_text(address, 4)
                    + " reaches no chip: only the data register at " + hex_text(*port.from_file.address, 4)
                    + " (port address in " + settings_file + ") is on the chip's pins");
    return false;
}

// 255 with its tries. Not taken, it is said, and the chip stays open:
// 255 is tried again at the next access and as the library is let go of.
// `letting_go`: the library is being let go of, and nothing comes after.
bool release_lines(port_state& port, said& words, bool letting_go = false)
{
    const release_result release = write_release(port);
    port.release_owed = release.last.code != d2xx::ok;
    if (!port.release_owed)
        return true;
    words.push_back("the chip " + port.chip_text + " did not take the release, 0xff, "
                    + (letting_go ? "as the library was let go of, " : "") + release_tries(release) + " ("
                    + write_failure(release.last) + "): a line may still be low"
                    + (letting_go ? "" : ". Was it unplugged? 255 is tried again at the next access and as the "
                                         "library is let go of"));
    return false;
}

// The chip open and set up for an access. A release still owed is tried
// first; not taken again, the chip is opened anew, and its set-up makes
// every line high before anything else is written.
bool ready_chip(port_state& port, said& words)
{
    if (port.chip != nullptr && port.release_owed) {
        if (write_release(port).last.code != d2xx::ok)
            close_chip(port);
        port.release_owed = false;
    }
    return open_chip(port, words);
}

class locked {
public:
    locked() { AcquireSRWLockExclusive(&state_lock); }
    ~locked() { ReleaseSRWLockExclusive(&state_lock); }
    locked(const locked&) = delete;
    locked& operator=(const locked&) = delete;
};

}  // namespace

// Other addresses: a write is ignored, a read answers 0xff, and either is
// said once. The program reads the address from the same file, so they meet
// only in another program, or when the file changed between the two reads.
void write_port(std::uint16_t address, std::uint8_t data, std::int64_t asked_at, said& words)
{
    const locked hold;
    const bool release = data == all_high;
    if (!is_our_port(state, address, "Out32", words))
        return;
    // A release owed on an open chip is this release's tries, not one more round.
    if (!(release && state.chip != nullptr) && !ready_chip(state, words))
        return;
    // A line the chip does not bring out (D4 of an FT230X): a press that
    // would reach no pin is refused, the chip kept open for the release.
    if (const std::string refusal = missing_lines_text(state.lines, data, "the chip " + state.chip_text);
        !refusal.empty()) {
        words.push_back(refusal + "; nothing was pressed");
        return;
    }
    state.spacing.wait_for_turn(asked_at);
    if (release) {
        release_lines(state, words);
        state.spacing.written();
        return;
    }
    const write_result result = write_byte(state, data);
    state.spacing.written();
    if (result.code == d2xx::ok)
        return;
    words.push_back("the chip " + state.chip_text + " did not take " + hex_text(data, 2) + " ("
                    + write_failure(result) + "): was it unplugged? The byte is dropped; the next access "
                    "opens the chip again");
    close_chip(state);
}

bool prepare_port(std::uint16_t address, said& words)
{
    const locked hold;
    return is_our_port(state, address, "Out32", words) && ready_chip(state, words);
}

bool chip_is_open()
{
    const locked hold;
    return state.chip != nullptr;
}

std::uint8_t read_port(std::uint16_t address, said& words)
{
    const locked hold;
    if (!is_our_port(state, address, "Inp32", words) || !ready_chip(state, words))
        return all_high;
    UCHAR pins = all_high;
    const d2xx::status code = state.library.get_bit_mode(state.chip, &pins);
    if (code == d2xx::ok)
        return pins;
    words.push_back("the chip " + state.chip_text + " did not tell its pins (" + call_failed("FT_GetBitMode", code)
                    + "): was it unplugged? Read as 0xff; the next access opens the chip again");
    close_chip(state);
    return all_high;
}

// The lines stay outputs, driven high, after the chip is closed: firmer
// than inputs that float high on the chip's weak pull-ups. At the end of
// the process ftd2xx.dll has already been told of the end (it was loaded
// after this library); its functions are still there, and the write is
// the last chance to leave no button down.
void release_chip(bool process_ends, said& words)
{
    if (process_ends) {
        if (!TryAcquireSRWLockExclusive(&state_lock))
            return;
    } else {
        AcquireSRWLockExclusive(&state_lock);
    }
    if (state.chip != nullptr) {
        release_lines(state, words, true);
        close_chip(state);
    }
    ReleaseSRWLockExclusive(&state_lock);
}

}  // namespace zelk::usb
