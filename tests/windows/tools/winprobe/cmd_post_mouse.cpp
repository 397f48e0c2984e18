// winprobe post-mouse and post-clicks. post-mouse: left-button messages posted straight to a window, each
// with the key flags it should carry. For sequences that real input cannot
// give under Wine: a key pressed or released between the two clicks of a
// double-click makes Wine drop the double-click itself.
#include "probe.h"

namespace winprobe {
namespace {

struct posted_mouse_event {
    UINT message;
    WPARAM keys;
};

posted_mouse_event parse_event(const std::wstring& text)
{
    std::wstring name = text.substr(0, text.find(L':'));
    posted_mouse_event event{};
    if (name == L"down")
        event = {WM_LBUTTONDOWN, MK_LBUTTON};
    else if (name == L"up")
        event = {WM_LBUTTONUP, 0};
    else if (name == L"dblclk")
        event = {WM_LBUTTONDBLCLK, MK_LBUTTON};
    else
        throw usage_error("--event is down, up or dblclk, optionally with :shift+ctrl");
    if (auto colon = text.find(L':'); colon != std::wstring::npos) {
        std::wstring keys = text.substr(colon + 1);
        std::size_t start = 0;
        while (start <= keys.size()) {
            std::size_t end = keys.find_first_of(L"+,", start);
            std::wstring key = keys.substr(start, end == std::wstring::npos ? std::wstring::npos : end - start);
            if (key == L"shift")
                event.keys |= MK_SHIFT;
            else if (key == L"ctrl")
                event.keys |= MK_CONTROL;
            else if (!key.empty())
                throw usage_error("event keys are shift and ctrl");
            if (end == std::wstring::npos)
                break;
            start = end + 1;
        }
    }
    return event;
}

int post_mouse(const options& o)
{
    HWND top = target_window(o);
    long long x = o.integer("x", 2), y = o.integer("y", 2);
    auto events = o.all("event");
    o.check_all_used();
    if (events.empty())
        throw usage_error("give --event down|up|dblclk[:shift+ctrl] (repeatable)");
    LPARAM where = MAKELPARAM(static_cast<short>(x), static_cast<short>(y));
    for (const auto& e : events) {
        posted_mouse_event event = parse_event(e);
        if (!PostMessageW(top, event.message, event.keys, where))
            throw probe_failure("PostMessage failed");
    }
    emit("hwnd", hwnd_text(top));
    emit("events", static_cast<long long>(events.size()));
    return 0;
}
WINPROBE_COMMAND("post-mouse",
                 "--title T [--x X --y Y] --event down|up|dblclk[:shift+ctrl] [--event ...]   "
                 "post left-button messages with the given key flags to the window's client area",
                 post_mouse);

// Many clicks on one button at once, for tests that press hundreds of times:
// they queue up in the target and are handled one after the other.
int post_clicks(const options& o)
{
    HWND top = target_window(o);
    HWND button = find_control(top, o);
    long long count = o.integer("count", 1);
    o.check_all_used();
    if (count < 1 || count > 10000)
        throw usage_error("--count is 1 to 10000");
    for (long long i = 0; i < count; ++i)
        if (!PostMessageW(button, BM_CLICK, 0, 0))
            throw probe_failure("PostMessage failed after " + std::to_string(i) + " clicks");
    emit("hwnd", hwnd_text(button));
    emit("clicks", count);
    return 0;
}
WINPROBE_COMMAND("post-clicks", "--title T --button TEXT --count N   post N BM_CLICK messages to a button",
                 post_clicks);

}  // namespace
}  // namespace winprobe
