// winprobe: a small test tool that finds, reads and drives the windows of
// other programs (run under Wine by the end-to-end tests).
//
// Each subcommand lives in a command file and registers itself with
// WINPROBE_COMMAND; main() only parses the command line and dispatches.
// Output is one "key=value" line per fact, values escaped by escape() so that
// control characters (a line break inside a message box text, say) stay
// visible. Exit status: 0 done, 1 not found / timed out / action failed,
// 2 bad command line, 3 input sent but its modifier keys were lost on the way
// (the caller may check what arrived and try again).
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace winprobe {

// ---- command line -------------------------------------------------------

// Options are "--name value" pairs; a name may repeat (--keys Enter --keys Tab).
class options {
public:
    options(std::vector<std::wstring> words); // words after the command name

    bool has(const std::string& name) const;
    std::wstring text(const std::string& name) const;                 // required
    std::wstring text(const std::string& name, const std::wstring& fallback) const;
    std::vector<std::wstring> all(const std::string& name) const;
    long long integer(const std::string& name, long long fallback) const;
    double seconds(const std::string& name, double fallback) const;

    // Fails with a usage error naming any option the command did not read,
    // so a misspelt option never passes silently.
    void check_all_used() const;

private:
    std::multimap<std::string, std::wstring> values_;
    mutable std::map<std::string, bool> used_;
};

struct usage_error : std::runtime_error {
    using std::runtime_error::runtime_error;
};
// Not found, timed out or refused: exit status 1.
struct probe_failure : std::runtime_error {
    using std::runtime_error::runtime_error;
};
// Input went out, but a modifier key held for it was up again before it
// was released: exit status 3.
struct modifiers_lost : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// ---- output ---------------------------------------------------------------

std::string utf8(const std::wstring& w);
std::wstring wide(const std::string& s);
// Backslash escapes for \\, \n, \r, \t and \xNN for other control characters.
std::string escape(const std::wstring& text);
std::string hex(std::uint64_t value);
std::string hwnd_text(HWND h);

void emit(const std::string& key, const std::string& value);
void emit(const std::string& key, const std::wstring& value); // escaped
void emit(const std::string& key, long long value);

// ---- windows --------------------------------------------------------------

// Text of any window, own or foreign, through WM_GETTEXT (never GetWindowText,
// which does not ask another process's controls).
std::wstring window_text(HWND h);
std::wstring class_name(HWND h);

struct window_filter {
    std::optional<std::wstring> title; // exact caption
    std::optional<std::wstring> class_name;
    std::optional<HWND> handle;
    bool visible_only = true;
};
// --title, --class, --hwnd of a command.
window_filter read_window_filter(const options& o);

std::vector<HWND> top_windows(const window_filter& f);

// Polls until a matching top-level window exists or the deadline passes.
HWND wait_for_window(const window_filter& f, double timeout_seconds);
// The common start of a command: --title/--class/--hwnd and --timeout.
HWND target_window(const options& o);

// All descendants, in the order the system enumerates them.
std::vector<HWND> child_windows(HWND parent);

// A child chosen with --control-text, --control-class, --control-id and
// --index (0-based among the matches); --button TEXT means class Button
// with that text. Mnemonic ampersands are ignored when comparing texts.
HWND find_control(HWND top, const options& o);
bool control_selector_given(const options& o);

std::wstring strip_mnemonic(const std::wstring& text);

// Position of a window in the client coordinates of `top`.
RECT rect_in_client(HWND window, HWND top);

void sleep_ms(unsigned ms);
double now_seconds();

// Asks done() every 30 ms until it says yes or the timeout has passed (it is
// asked once more then); returns its last answer.
bool poll_until(const std::function<bool()>& done, double timeout_seconds);
// Polls until `window` is destroyed or hidden; false if still shown at the timeout.
bool wait_until_gone(HWND window, double timeout_seconds);

// ---- commands -------------------------------------------------------------

using command_fn = std::function<int(const options&)>;
struct command {
    const char* name;
    const char* usage;
    command_fn run;
};
std::vector<command>& commands();

struct command_registration {
    command_registration(const char* name, const char* usage, command_fn fn)
    {
        commands().push_back({name, usage, std::move(fn)});
    }
};

#define WINPROBE_CONCAT2(a, b) a##b
#define WINPROBE_CONCAT(a, b) WINPROBE_CONCAT2(a, b)
#define WINPROBE_COMMAND(name, usage, fn) \
    static ::winprobe::command_registration WINPROBE_CONCAT(winprobe_reg_, __LINE__){name, usage, fn}

} // namespace winprobe
