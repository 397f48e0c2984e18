// winprobe commands that drive windows: click, mouse, key, set-text, and
// key-state, which reads the modifier keys held.
//
// Two ways in: messages posted to the control (fast, need no focus) and real
// input through SendInput (goes through the target's message loop exactly as
// a user's would, but needs the window in the foreground).
#include "probe.h"

#include <cwctype>

namespace winprobe {
namespace {

// Turns command options into input for another window and reports what was done through emit. The
// commands that drive a window find it first, read their options and call check_all_used before
// any input goes out. Real input passes through bring_to_front, then send_inputs, with
// send_with_modifiers around it where modifier keys are held. Posted input goes straight to a
// control's queue and does not wait for the target to handle it. Failures leave as exceptions:
// usage_error for bad arguments, probe_failure and modifiers_lost for input that did not get
// through.
void bring_to_front(HWND top)
{
    // Windows may refuse a foreground request or carry it out late, so each pass checks first and
    // asks again. Going on without the window in front would send the keys to whichever window has
    // the focus.
    const bool in_front = poll_until(
        [top] {
            if (GetForegroundWindow() == top)
                return true;
            SetForegroundWindow(top);
            return false;
        },
        3);
    if (!in_front)
        throw probe_failure("could not bring window " + hwnd_text(top) + " to the foreground");
}

void send_inputs(std::vector<INPUT>& inputs)
{
    // The key command comes here with an empty list when only --keys was given.
    if (inputs.empty())
        return;
    UINT sent = SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT));
    // SendInput returns how many events it inserted, so a smaller number means that part of the
    // batch was blocked.
    if (sent != inputs.size())
        throw probe_failure("SendInput delivered " + std::to_string(sent) + " of " + std::to_string(inputs.size()) +
                            " events");
}

INPUT key_input(WORD vk, bool up)
{
    INPUT in{};
    in.type = INPUT_KEYBOARD;
    in.ki.wVk = vk;
    // Without KEYEVENTF_SCANCODE the virtual key decides which key this is; the scan code goes
    // along for targets that read it from the message.
    in.ki.wScan = static_cast<WORD>(MapVirtualKeyW(vk, MAPVK_VK_TO_VSC));
    in.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
    return in;
}

// True for an empty list, so input without modifiers never counts as having lost them. Bit 0x8000
// is the one that says the key is down now.
bool keys_down(const std::vector<WORD>& keys)
{
    for (WORD k : keys)
        if (!(GetAsyncKeyState(k) & 0x8000))
            return false;
    return true;
}

// Sends `inputs` with the modifier keys held around them. Under Wine a key
// sent with SendInput can be dropped again when the target takes the X
// server's keyboard state after a focus change (the server knows nothing of
// our keys): the modifiers are checked down once the input is queued, and
// modifiers_lost (exit 3) tells the caller the input may have gone without
// them.
void send_with_modifiers(const std::vector<WORD>& modifiers, const std::vector<INPUT>& inputs)
{
    std::vector<INPUT> all;
    // The presses and the input go in one SendInput call, which keeps other input from slipping in
    // between. For Shift+Tab the batch is Shift down, Tab down, Tab up; the release of Shift
    // follows in a second batch, after the check.
    for (WORD m : modifiers)
        all.push_back(key_input(m, false));
    all.insert(all.end(), inputs.begin(), inputs.end());
    send_inputs(all);
    const bool held = keys_down(modifiers);
    std::vector<INPUT> ups;
    // Released in reverse order, and before the throw below, so that a lost modifier does not
    // leave the others held for later input.
    for (auto it = modifiers.rbegin(); it != modifiers.rend(); ++it)
        ups.push_back(key_input(*it, true));
    send_inputs(ups);
    if (!held)
        throw modifiers_lost("a modifier key was released before the input it goes with");
}

struct key_chord {
    std::vector<WORD> modifiers;
    WORD key = 0;
};

// Tries the table, then F1 to F12, then a single letter or digit, ignoring case throughout.
// Anything else, an empty name included, is a usage_error.
WORD named_key(const std::wstring& name)
{
    static const struct {
        const wchar_t* name;
        WORD vk;
    } keys[] = {
        {L"enter", VK_RETURN}, {L"return", VK_RETURN}, {L"escape", VK_ESCAPE}, {L"esc", VK_ESCAPE},
        {L"tab", VK_TAB},      {L"space", VK_SPACE},   {L"backspace", VK_BACK}, {L"delete", VK_DELETE},
        {L"insert", VK_INSERT}, {L"home", VK_HOME},    {L"end", VK_END},       {L"up", VK_UP},
        {L"down", VK_DOWN},    {L"left", VK_LEFT},     {L"right", VK_RIGHT},   {L"pageup", VK_PRIOR},
        {L"pagedown", VK_NEXT}, {L"shift", VK_SHIFT},  {L"ctrl", VK_CONTROL},  {L"control", VK_CONTROL},
        {L"alt", VK_MENU},
    };
    std::wstring lower;
    for (wchar_t c : name)
        lower += static_cast<wchar_t>(std::towlower(c));
    for (const auto& k : keys)
        if (lower == k.name)
            return k.vk;
    if (lower.size() >= 2 && lower[0] == L'f') {
        int n = _wtoi(lower.c_str() + 1);
        // The function keys have consecutive codes: "f5" gives n = 5 and VK_F1 + 4, which is
        // VK_F5. "f13" fails the range test and ends as an unknown key.
        if (n >= 1 && n <= 12)
            return static_cast<WORD>(VK_F1 + n - 1);
    }
    if (name.size() == 1) {
        wchar_t c = static_cast<wchar_t>(std::towupper(name[0]));
        // The virtual-key codes of letters and digits equal their uppercase ASCII codes, so "a"
        // becomes 0x41. A lone "f" is handled here as well, because the function-key test needs
        // two characters.
        if ((c >= L'A' && c <= L'Z') || (c >= L'0' && c <= L'9'))
            return static_cast<WORD>(c);
    }
    throw usage_error("unknown key '" + utf8(name) + "'");
}

// "Enter", "Shift+Tab", "Ctrl+Shift+A"
key_chord parse_chord(const std::wstring& text)
{
    key_chord chord;
    std::size_t start = 0;
    // Each part before a plus is a modifier and the last one is the key: "Ctrl+Shift+A" gives the
    // modifiers Ctrl and Shift and the key A. A trailing plus leaves an empty last part, which
    // named_key refuses.
    for (;;) {
        std::size_t plus = text.find(L'+', start);
        std::wstring part = text.substr(start, plus == std::wstring::npos ? std::wstring::npos : plus - start);
        WORD vk = named_key(part);
        if (plus == std::wstring::npos) {
            chord.key = vk;
            return chord;
        }
        chord.modifiers.push_back(vk);
        start = plus + 1;
    }
}

// Splits at commas and pluses alike, so "shift,ctrl" and "shift+ctrl" give the same list, in the
// order the keys will be pressed. Empty text and "none" mean no modifiers.
std::vector<WORD> parse_modifiers(const std::wstring& text)
{
    std::vector<WORD> out;
    if (text.empty() || text == L"none")
        return out;
    std::size_t start = 0;
    for (;;) {
        std::size_t sep = text.find_first_of(L",+", start);
        out.push_back(named_key(text.substr(start, sep == std::wstring::npos ? std::wstring::npos : sep - start)));
        if (sep == std::wstring::npos)
            return out;
        start = sep + 1;
    }
}

// Focus belongs to the thread that owns the window, so that thread is asked; GetFocus would answer
// only for the probe's own. When no control has the focus, the top window itself takes the
// messages.
HWND focused_control(HWND top)
{
    GUITHREADINFO gti{};
    gti.cbSize = sizeof gti;
    if (GetGUIThreadInfo(GetWindowThreadProcessId(top, nullptr), &gti) && gti.hwndFocus)
        return gti.hwndFocus;
    return top;
}

// ---- mouse ------------------------------------------------------------------

void mouse_click_at(HWND top, POINT screen, bool right, int count, const std::vector<WORD>& modifiers)
{
    // Has to come before the click, which lands on whatever window is on top at that point.
    bring_to_front(top);
    int w = GetSystemMetrics(SM_CXSCREEN), h = GetSystemMetrics(SM_CYSCREEN);
    std::vector<INPUT> inputs;
    INPUT move{};
    move.type = INPUT_MOUSE;
    // Absolute moves run from 0 to 65535 across the primary screen, whatever its size. On a screen
    // 1920 wide, x = 0 stays 0, x = 960 becomes 32785 and the last pixel, 1919, becomes 65535.
    move.mi.dx = MulDiv(screen.x, 65535, w - 1);
    move.mi.dy = MulDiv(screen.y, 65535, h - 1);
    move.mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE;
    inputs.push_back(move);
    // All pairs go out in one batch, so with a count of 2 the clicks follow each other closely
    // enough to make a double-click.
    for (int i = 0; i < count; ++i) {
        INPUT down{}, up{};
        down.type = up.type = INPUT_MOUSE;
        down.mi.dwFlags = right ? MOUSEEVENTF_RIGHTDOWN : MOUSEEVENTF_LEFTDOWN;
        up.mi.dwFlags = right ? MOUSEEVENTF_RIGHTUP : MOUSEEVENTF_LEFTUP;
        inputs.push_back(down);
        inputs.push_back(up);
    }
    send_with_modifiers(modifiers, inputs);
}

int mouse(const options& o)
{
    HWND top = target_window(o);
    HWND where = control_selector_given(o) ? find_control(top, o) : top;
    // -1 stands for "not given", and any other negative value is treated the same way. Each axis
    // falls back to the centre on its own.
    long long x = o.integer("x", -1), y = o.integer("y", -1);
    std::wstring button = o.text("mouse-button", L"left");
    long long count = o.integer("count", 1);
    auto modifiers = parse_modifiers(o.text("modifiers", L""));
    o.check_all_used();
    if (button != L"left" && button != L"right")
        throw usage_error("--mouse-button is left or right");
    if (count < 1 || count > 3)
        throw usage_error("--count is 1, 2 or 3");
    RECT cr{};
    GetClientRect(where, &cr);
    // A client rectangle starts at 0,0, so right and bottom are its width and height: a control of
    // 60 by 25 is clicked at 30,12 by default.
    POINT p{x < 0 ? cr.right / 2 : static_cast<LONG>(x), y < 0 ? cr.bottom / 2 : static_cast<LONG>(y)};
    ClientToScreen(where, &p);
    mouse_click_at(top, p, button == L"right", static_cast<int>(count), modifiers);
    emit("hwnd", hwnd_text(where));
    emit("screen_x", static_cast<long long>(p.x));
    emit("screen_y", static_cast<long long>(p.y));
    return 0;
}
WINPROBE_COMMAND("mouse",
                 "--title T [control] [--x X --y Y] [--mouse-button left|right] [--count N] "
                 "[--modifiers shift,ctrl]   real clicks at client coordinates (default: the centre)",
                 mouse);

// ---- click ------------------------------------------------------------------

int click(const options& o)
{
    HWND top = target_window(o);
    HWND button = find_control(top, o);
    std::wstring method = o.text("method", L"bm-click");
    o.check_all_used();
    if (method == L"bm-click") {
        // Posted: the click may open a modal window or hold a button for a
        // while, and the probe must not wait for that.
        PostMessageW(button, BM_CLICK, 0, 0);
    } else if (method == L"command") {
        // Sends the parent the notification a pressed button would send. The button itself
        // receives nothing, so its own click handling does not run.
        PostMessageW(GetParent(button), WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(button), BN_CLICKED),
                     reinterpret_cast<LPARAM>(button));
    } else if (method == L"mouse") {
        RECT r{};
        GetClientRect(button, &r);
        POINT p{r.right / 2, r.bottom / 2};
        ClientToScreen(button, &p);
        mouse_click_at(top, p, false, 1, {});
    } else {
        throw usage_error("--method is bm-click, command or mouse");
    }
    emit("hwnd", hwnd_text(button));
    emit("text", window_text(button));
    return 0;
}
WINPROBE_COMMAND("click", "--title T --button TEXT [--method bm-click|command|mouse]   press a button", click);

// ---- keys -------------------------------------------------------------------

int key(const options& o)
{
    HWND top = target_window(o);
    auto chords = o.all("keys");
    std::wstring text = o.text("text", L"");
    std::wstring method = o.text("method", L"input");
    o.check_all_used();
    if (chords.empty() && text.empty())
        throw usage_error("give --keys NAME (repeatable) and/or --text STRING");

    if (method == L"input") {
        bring_to_front(top);
        for (const auto& c : chords) {
            key_chord chord = parse_chord(c);
            // Each chord is a batch of its own, so its modifiers are up again before the next
            // chord starts.
            send_with_modifiers(chord.modifiers, {key_input(chord.key, false), key_input(chord.key, true)});
        }
        std::vector<INPUT> inputs;
        for (wchar_t ch : text) {
            INPUT in{};
            in.type = INPUT_KEYBOARD;
            // With KEYEVENTF_UNICODE the scan code field carries a UTF-16 unit and the virtual key
            // stays 0, so the text does not depend on the keyboard layout.
            in.ki.wScan = ch;
            in.ki.dwFlags = KEYEVENTF_UNICODE;
            inputs.push_back(in);
            in.ki.dwFlags = KEYEVENTF_UNICODE | KEYEVENTF_KEYUP;
            inputs.push_back(in);
        }
        send_inputs(inputs);
    } else if (method == L"post") {
        // Through the target's queue without focus; modifiers are not seen by
        // GetKeyState this way, so chords with modifiers are refused.
        HWND to = focused_control(top);
        for (const auto& c : chords) {
            key_chord chord = parse_chord(c);
            if (!chord.modifiers.empty())
                throw usage_error("--method post takes no modifier keys");
            UINT scan = MapVirtualKeyW(chord.key, MAPVK_VK_TO_VSC);
            // The low word is the repeat count and the scan code starts at bit 16. The key-up adds
            // bits 30 and 31, for "was down before" and "is being released". With scan code 0x1c
            // the two values are 0x001c0001 and 0xc01c0001.
            PostMessageW(to, WM_KEYDOWN, chord.key, 1 | (scan << 16));
            PostMessageW(to, WM_KEYUP, chord.key, 1 | (scan << 16) | (3u << 30));
        }
        // Characters are posted ready-made, so the target gets no key-down or key-up for them.
        for (wchar_t ch : text)
            PostMessageW(to, WM_CHAR, ch, 1);
    } else {
        throw usage_error("--method is input or post");
    }
    emit("hwnd", hwnd_text(top));
    emit("keys", static_cast<long long>(chords.size()));
    emit("chars", static_cast<long long>(text.size()));
    return 0;
}
WINPROBE_COMMAND("key",
                 "--title T --keys Enter|Escape|Tab|Shift+Tab|... [--keys ...] [--text STRING] "
                 "[--method input|post]   type keys",
                 key);

// ---- text -------------------------------------------------------------------

int set_text(const options& o)
{
    HWND top = target_window(o);
    HWND control = control_selector_given(o) ? find_control(top, o) : top;
    std::wstring text = o.text("text");
    o.check_all_used();
    DWORD_PTR result = 0;
    // Sent and not posted, so the control has handled the new text before it is read back below.
    // The wait ends after 5000 ms, or sooner if the target counts as hung.
    if (!SendMessageTimeoutW(control, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()), SMTO_ABORTIFHUNG,
                             5000, &result))
        throw probe_failure("WM_SETTEXT was not answered");
    emit("hwnd", hwnd_text(control));
    emit("text", window_text(control));
    return 0;
}
WINPROBE_COMMAND("set-text", "--title T [control] --text S   replace a control's text (WM_SETTEXT)", set_text);

// ---- key state ----------------------------------------------------------------

// Which modifier keys Wine takes as held, for input from outside Wine (xdotool)
// that must wait until its keys have arrived.
int key_state(const options& o)
{
    o.check_all_used();
    // Only the top bit tells whether the key is down; the mask drops the other bits, so each value
    // is 0 or 1.
    emit("shift", static_cast<long long>((GetAsyncKeyState(VK_SHIFT) & 0x8000) ? 1 : 0));
    emit("ctrl", static_cast<long long>((GetAsyncKeyState(VK_CONTROL) & 0x8000) ? 1 : 0));
    emit("alt", static_cast<long long>((GetAsyncKeyState(VK_MENU) & 0x8000) ? 1 : 0));
    return 0;
}
WINPROBE_COMMAND("key-state", "   the modifier keys held now: shift, ctrl, alt (0 or 1)", key_state);

} // namespace
} // namespace winprobe
