// winprobe message-box: waits for a message box, prints its caption, its
// text and its buttons exactly, then presses one of them (OK by default).
#include "probe.h"

namespace winprobe {
namespace {

bool is_icon(HWND h)
{
    return (GetWindowLongPtrW(h, GWL_STYLE) & SS_TYPEMASK) == SS_ICON;
}

int message_box(const options& o)
{
    window_filter f = read_window_filter(o);
    if (!f.class_name)
        f.class_name = L"#32770"; // the dialog class that message boxes use
    double timeout = o.seconds("timeout", 10);
    std::wstring press = o.text("press", L"OK");
    double close_wait = o.seconds("close-timeout", 5);
    o.check_all_used();

    HWND box = wait_for_window(f, timeout);
    if (!box) {
        emit("found", 0LL);
        throw probe_failure("no message box within the timeout");
    }
    // The box may still be filling its controls when it becomes visible.
    std::vector<HWND> statics, buttons;
    poll_until(
        [&] {
            statics.clear();
            buttons.clear();
            for (HWND c : child_windows(box)) {
                std::wstring cls = class_name(c);
                if (_wcsicmp(cls.c_str(), L"Static") == 0 && !is_icon(c))
                    statics.push_back(c);
                else if (_wcsicmp(cls.c_str(), L"Button") == 0 && IsWindowVisible(c))
                    buttons.push_back(c);
            }
            return !buttons.empty();
        },
        2);

    emit("found", 1LL);
    emit("hwnd", hwnd_text(box));
    emit("title", window_text(box));
    // The message text is the one static that is not the icon (the system
    // numbers it 0xffff; some builds use other ids, so go by kind).
    std::wstring text;
    for (HWND s : statics) {
        std::wstring t = window_text(s);
        if (!t.empty()) {
            text = t;
            break;
        }
    }
    emit("text", text);
    std::string names;
    for (std::size_t i = 0; i < buttons.size(); ++i) {
        if (i)
            names += ",";
        names += escape(strip_mnemonic(window_text(buttons[i])));
    }
    emit("buttons", names);

    if (press == L"none")
        return 0;
    HWND chosen = nullptr;
    for (HWND b : buttons)
        if (strip_mnemonic(window_text(b)) == strip_mnemonic(press))
            chosen = b;
    if (!chosen)
        throw probe_failure("the box has no button '" + utf8(press) + "'");
    PostMessageW(chosen, BM_CLICK, 0, 0);
    emit("pressed", press);

    const bool gone = wait_until_gone(box, close_wait);
    emit("closed", static_cast<long long>(gone ? 1 : 0));
    return gone ? 0 : 1;
}
WINPROBE_COMMAND("message-box",
                 "[--title CAPTION] [--timeout S] [--press OK|none|TEXT] [--close-timeout S]   "
                 "read a message box (class #32770) and press a button",
                 message_box);

} // namespace
} // namespace winprobe
