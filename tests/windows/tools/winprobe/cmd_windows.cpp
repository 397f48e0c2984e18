// winprobe commands that find and read windows: list, wait-window, wait-gone,
// dump, close.
#include "probe.h"

namespace winprobe {
namespace {

DWORD process_of(HWND h)
{
    DWORD pid = 0;
    GetWindowThreadProcessId(h, &pid);
    return pid;
}

void emit_window_summary(HWND h)
{
    emit("hwnd", hwnd_text(h));
    emit("title", window_text(h));
    emit("class", class_name(h));
    emit("pid", static_cast<long long>(process_of(h)));
}

int list_windows(const options& o)
{
    window_filter f = read_window_filter(o);
    if (o.has("all"))
        f.visible_only = o.integer("all", 0) == 0;
    o.check_all_used();
    auto found = top_windows(f);
    emit("count", static_cast<long long>(found.size()));
    for (std::size_t i = 0; i < found.size(); ++i) {
        std::string p = "window." + std::to_string(i) + ".";
        emit(p + "hwnd", hwnd_text(found[i]));
        emit(p + "title", window_text(found[i]));
        emit(p + "class", class_name(found[i]));
        emit(p + "visible", static_cast<long long>(IsWindowVisible(found[i]) ? 1 : 0));
        emit(p + "pid", static_cast<long long>(process_of(found[i])));
    }
    return 0;
}
WINPROBE_COMMAND("list", "[--title T] [--class C] [--all 1]   all visible top-level windows (--all 1: hidden too)",
                 list_windows);

int wait_window(const options& o)
{
    HWND h = target_window(o);
    o.check_all_used();
    emit_window_summary(h);
    return 0;
}
WINPROBE_COMMAND("wait-window", "--title T [--class C] [--timeout S]   wait for a visible top-level window",
                 wait_window);

int wait_gone(const options& o)
{
    window_filter f = read_window_filter(o);
    double timeout = o.seconds("timeout", 10);
    o.check_all_used();
    if (!f.title && !f.class_name && !f.handle)
        throw usage_error("give --title, --class or --hwnd to choose the window");
    if (!poll_until([&] { return top_windows(f).empty(); }, timeout))
        throw probe_failure("the window is still visible after the timeout");
    emit("gone", 1LL);
    return 0;
}
WINPROBE_COMMAND("wait-gone", "--title T [--class C] [--timeout S]   wait until no such window is visible",
                 wait_gone);

// Style bits that tests ask about, by name, so they need no header values.
struct named_bit {
    const char* name;
    std::uint32_t bit;
};
// WS_TABSTOP and WS_GROUP share their bits with the minimize and maximize
// boxes, so top-level windows and controls have tables of their own.
const named_bit window_styles[] = {
    {"caption", WS_CAPTION},         {"sysmenu", WS_SYSMENU},         {"thickframe", WS_THICKFRAME},
    {"minimizebox", WS_MINIMIZEBOX}, {"maximizebox", WS_MAXIMIZEBOX}, {"popup", WS_POPUP},
    {"border", WS_BORDER},           {"dlgframe", WS_DLGFRAME},       {"disabled", WS_DISABLED},
    {"vscroll", WS_VSCROLL},         {"hscroll", WS_HSCROLL},
};
const named_bit control_styles[] = {
    {"tabstop", WS_TABSTOP}, {"group", WS_GROUP},     {"disabled", WS_DISABLED},
    {"border", WS_BORDER},   {"vscroll", WS_VSCROLL}, {"hscroll", WS_HSCROLL},
};
const named_bit window_ex_styles[] = {
    {"topmost", WS_EX_TOPMOST},           {"toolwindow", WS_EX_TOOLWINDOW},
    {"dlgmodalframe", WS_EX_DLGMODALFRAME}, {"appwindow", WS_EX_APPWINDOW},
    {"clientedge", WS_EX_CLIENTEDGE},     {"windowedge", WS_EX_WINDOWEDGE},
    {"controlparent", WS_EX_CONTROLPARENT},
};

std::string style_names(LONG_PTR style, const named_bit* first, const named_bit* last)
{
    auto value = static_cast<std::uint32_t>(style);
    std::string out;
    for (const named_bit* b = first; b != last; ++b) {
        if ((value & b->bit) == b->bit) {
            if (!out.empty())
                out += ",";
            out += b->name;
        }
    }
    return out;
}

// Button kinds and edit flags, which live in the low style bits of the class.
std::string control_kind(HWND h, LONG_PTR style)
{
    std::wstring cls = class_name(h);
    if (_wcsicmp(cls.c_str(), L"Button") == 0) {
        switch (style & BS_TYPEMASK) {
        case BS_PUSHBUTTON: return "pushbutton";
        case BS_DEFPUSHBUTTON: return "defpushbutton";
        case BS_CHECKBOX:
        case BS_AUTOCHECKBOX: return "checkbox";
        case BS_RADIOBUTTON:
        case BS_AUTORADIOBUTTON: return "radiobutton";
        case BS_GROUPBOX: return "groupbox";
        default: return "button";
        }
    }
    if (_wcsicmp(cls.c_str(), L"Edit") == 0) {
        std::string k = "edit";
        if (style & ES_READONLY) k += ",readonly";
        if (style & ES_NUMBER) k += ",number";
        if (style & ES_PASSWORD) k += ",password";
        if (style & ES_MULTILINE) k += ",multiline";
        if (style & ES_CENTER) k += ",center";
        else if (style & ES_RIGHT) k += ",right";
        return k;
    }
    if (_wcsicmp(cls.c_str(), L"Static") == 0) {
        switch (style & SS_TYPEMASK) {
        case SS_ICON: return "icon";
        case SS_CENTER: return "static,center";
        case SS_RIGHT: return "static,right";
        default: return "static";
        }
    }
    return "";
}

void emit_rect(const std::string& p, RECT r)
{
    emit(p + "x", static_cast<long long>(r.left));
    emit(p + "y", static_cast<long long>(r.top));
    emit(p + "width", static_cast<long long>(r.right - r.left));
    emit(p + "height", static_cast<long long>(r.bottom - r.top));
}

int dump(const options& o)
{
    HWND h = target_window(o);
    o.check_all_used();
    emit_window_summary(h);

    RECT wr{}, cr{};
    GetWindowRect(h, &wr);
    GetClientRect(h, &cr);
    emit_rect("window.", wr); // screen coordinates of the frame
    emit("client.width", static_cast<long long>(cr.right));
    emit("client.height", static_cast<long long>(cr.bottom));
    POINT origin{0, 0};
    ClientToScreen(h, &origin);
    emit("client.screen_x", static_cast<long long>(origin.x));
    emit("client.screen_y", static_cast<long long>(origin.y));
    LONG_PTR style = GetWindowLongPtrW(h, GWL_STYLE);
    LONG_PTR ex = GetWindowLongPtrW(h, GWL_EXSTYLE);
    emit("style", hex(static_cast<std::uint32_t>(style)));
    emit("style.names", style_names(style, std::begin(window_styles), std::end(window_styles)));
    emit("exstyle", hex(static_cast<std::uint32_t>(ex)));
    emit("exstyle.names", style_names(ex, std::begin(window_ex_styles), std::end(window_ex_styles)));
    emit("enabled", static_cast<long long>(IsWindowEnabled(h) ? 1 : 0));
    emit("owner", hwnd_text(GetWindow(h, GW_OWNER)));
    emit("foreground", static_cast<long long>(GetForegroundWindow() == h ? 1 : 0));

    GUITHREADINFO gti{};
    gti.cbSize = sizeof gti;
    DWORD thread = GetWindowThreadProcessId(h, nullptr);
    HWND focus = GetGUIThreadInfo(thread, &gti) ? gti.hwndFocus : nullptr;
    emit("focus", hwnd_text(focus));
    emit("active", hwnd_text(gti.hwndActive));

    if (class_name(h) == L"#32770") {
        DWORD_PTR def = 0;
        if (SendMessageTimeoutW(h, DM_GETDEFID, 0, 0, SMTO_ABORTIFHUNG, 5000, &def) && HIWORD(def) == DC_HASDEFID)
            emit("default_id", static_cast<long long>(LOWORD(def)));
    }

    auto children = child_windows(h);
    emit("child.count", static_cast<long long>(children.size()));
    for (std::size_t i = 0; i < children.size(); ++i) {
        HWND c = children[i];
        std::string p = "child." + std::to_string(i) + ".";
        LONG_PTR cs = GetWindowLongPtrW(c, GWL_STYLE);
        emit(p + "hwnd", hwnd_text(c));
        emit(p + "parent", hwnd_text(GetParent(c)));
        emit(p + "class", class_name(c));
        emit(p + "id", static_cast<long long>(GetDlgCtrlID(c)));
        emit(p + "text", window_text(c));
        emit(p + "visible", static_cast<long long>(IsWindowVisible(c) ? 1 : 0));
        emit(p + "enabled", static_cast<long long>(IsWindowEnabled(c) ? 1 : 0));
        emit(p + "focused", static_cast<long long>(c == focus ? 1 : 0));
        emit_rect(p, rect_in_client(c, h)); // client coordinates of the top window
        emit(p + "style", hex(static_cast<std::uint32_t>(cs)));
        emit(p + "style.names", style_names(cs, std::begin(control_styles), std::end(control_styles)));
        emit(p + "kind", control_kind(c, cs));
    }
    return 0;
}
WINPROBE_COMMAND("dump", "--title T [--class C] [--timeout S]   caption, class, sizes, styles and every child control",
                 dump);

int close_window(const options& o)
{
    HWND h = target_window(o);
    std::wstring method = o.text("method", L"wm-close");
    double wait = o.seconds("wait", 5);
    o.check_all_used();
    // Posted, not sent: a close that opens a modal box must not block the probe.
    if (method == L"wm-close")
        PostMessageW(h, WM_CLOSE, 0, 0);
    else if (method == L"sc-close")
        PostMessageW(h, WM_SYSCOMMAND, SC_CLOSE, 0);
    else
        throw usage_error("--method is wm-close or sc-close");
    const bool gone = wait_until_gone(h, wait);
    emit("hwnd", hwnd_text(h));
    emit("gone", static_cast<long long>(gone ? 1 : 0));
    return gone ? 0 : 1;
}
WINPROBE_COMMAND("close",
                 "--title T [--method wm-close|sc-close] [--wait S]   close it; gone=1 once hidden or destroyed",
                 close_window);

} // namespace
} // namespace winprobe
