// probe_target: a tiny window and message-box program that winprobe's own
// tests drive, so the probe is known to work before it judges zelk_ctrl.
//
//   probe_target box TEXT CAPTION   MessageBoxA, then prints result=<id>
//   probe_target window             a window "probe target" with a button,
//                                   an edit box and a label; prints one
//                                   event=... line per click, key and
//                                   double-click (with its modifier keys)
// Escapes in TEXT: "\n" becomes a line break, so tests can pass one.
#include <windows.h>

#include <cstdio>
#include <string>

namespace {

void say(const char* line)
{
    std::printf("%s\n", line);
    std::fflush(stdout);
}

std::string unescape(const char* text)
{
    std::string out;
    for (const char* p = text; *p; ++p) {
        if (p[0] == '\\' && p[1] == 'n') {
            out += '\n';
            ++p;
        } else {
            out += *p;
        }
    }
    return out;
}

constexpr int id_button = 101;
constexpr int id_edit = 102;

LRESULT CALLBACK window_proc(HWND h, UINT msg, WPARAM wp, LPARAM lp)
{
    switch (msg) {
    case WM_CREATE:
        CreateWindowExA(0, "Button", "P&1", WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON, 10, 10, 60, 25, h,
                        reinterpret_cast<HMENU>(id_button), nullptr, nullptr);
        CreateWindowExA(WS_EX_CLIENTEDGE, "Edit", "100", WS_CHILD | WS_VISIBLE | WS_TABSTOP | ES_NUMBER, 80, 10, 80,
                        22, h, reinterpret_cast<HMENU>(id_edit), nullptr, nullptr);
        CreateWindowExA(0, "Static", "label\twith tab", WS_CHILD | WS_VISIBLE, 10, 50, 150, 20, h, nullptr, nullptr,
                        nullptr);
        return 0;
    case WM_COMMAND:
        if (LOWORD(wp) == id_button && HIWORD(wp) == BN_CLICKED)
            say("event=click P1");
        if (LOWORD(wp) == IDCANCEL)
            say("event=cancel");
        return 0;
    case WM_LBUTTONDBLCLK: {
        char line[80];
        std::snprintf(line, sizeof line, "event=dblclick x=%d y=%d shift=%d ctrl=%d", LOWORD(lp), HIWORD(lp),
                      (wp & MK_SHIFT) ? 1 : 0, (wp & MK_CONTROL) ? 1 : 0);
        say(line);
        return 0;
    }
    case WM_KEYDOWN: {
        char line[40];
        std::snprintf(line, sizeof line, "event=key vk=%u", static_cast<unsigned>(wp));
        say(line);
        return 0;
    }
    case WM_CLOSE:
        say("event=close");
        DestroyWindow(h);
        return 0;
    case WM_DESTROY:
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcA(h, msg, wp, lp);
}

int run_window()
{
    WNDCLASSA wc{};
    wc.style = CS_DBLCLKS;
    wc.lpfnWndProc = window_proc;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    wc.lpszClassName = "ProbeTarget";
    RegisterClassA(&wc);
    HWND h = CreateWindowExA(0, "ProbeTarget", "probe target", WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU, 100, 100, 240,
                             140, nullptr, nullptr, wc.hInstance, nullptr);
    ShowWindow(h, SW_SHOW);
    say("event=shown");
    MSG m;
    while (GetMessageA(&m, nullptr, 0, 0) > 0) {
        // Keys typed into the window itself reach its procedure; the edit keeps its own.
        TranslateMessage(&m);
        DispatchMessageA(&m);
    }
    say("event=end");
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 4 && std::string(argv[1]) == "box") {
        int r = MessageBoxA(nullptr, unescape(argv[2]).c_str(), argv[3], MB_OK);
        std::printf("result=%d\n", r);
        return 0;
    }
    if (argc == 2 && std::string(argv[1]) == "window")
        return run_window();
    std::fputs("usage: probe_target box TEXT CAPTION | probe_target window\n", stderr);
    return 2;
}
