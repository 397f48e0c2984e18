/*
 * Creates a system control as a child window and puts window_proc() in front of the class's own
 * procedure, so that a gain of focus is reported to the form through site_. The object's address
 * sits in the window's user data, where the static procedure finds it. The destructor takes the
 * redirection out before it destroys the window.
 */
#include "control.h"

#include "exception.h"

namespace forms {

TControl::TControl(const control_frame& frame, window_class kind, const char* text)
    : name_(frame.name), font_color_(frame.font_color), site_(frame.site)
{
    DWORD style = WS_CHILD | kind.style;
    if (frame.visible)
        style |= WS_VISIBLE;
    if (frame.tab_order != no_tab_stop)
        style |= WS_TABSTOP;
    const scaler& s = frame.scale;
    handle_ = CreateWindowExA(kind.ex_style, kind.name, text, style, s(frame.left), s(frame.top),
                              s(frame.width), s(frame.height), frame.parent,
                              reinterpret_cast<HMENU>(static_cast<INT_PTR>(frame.id)),
                              GetModuleHandleA(nullptr), nullptr);
    if (!handle_)
        throw Exception("Cannot create a control of the form " + std::string(frame.form_name));
    SendMessageA(handle_, WM_SETFONT, reinterpret_cast<WPARAM>(frame.font), FALSE);
    // Stored before the procedure is swapped, because window_proc() reads it without a null check.
    SetWindowLongPtrA(handle_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    system_proc_ = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrA(handle_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&TControl::window_proc)));
}

TControl::~TControl()
{
    // Destroying a parent window destroys its children, so the window may be gone before this
    // object.
    if (handle_ && IsWindow(handle_)) {
        // The window's last messages go straight to its class: this object is half gone.
        SetWindowLongPtrA(handle_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(system_proc_));
        DestroyWindow(handle_);
    }
}

LRESULT CALLBACK TControl::window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    auto* control = reinterpret_cast<TControl*>(GetWindowLongPtrA(window, GWLP_USERDATA));
    // The system class handles the message first, so the form hears of the focus once the control
    // has reacted to it.
    LRESULT result = CallWindowProcA(control->system_proc_, window, message, wparam, lparam);
    if (message == WM_SETFOCUS)
        control->site_.control_focused(*control);
    return result;
}

bool TControl::visible() const
{
    // Reads the control's own style bit, so a visible control on a hidden form still counts as
    // visible.
    return (GetWindowLongA(handle_, GWL_STYLE) & WS_VISIBLE) != 0;
}

bool TControl::enabled() const
{
    return IsWindowEnabled(handle_) != FALSE;
}

void TControl::set_focus()
{
    SetFocus(handle_);
}

std::string TControl::caption() const
{
    // The length leaves out the terminator: "Ok" gives 2, a buffer of 3 and a final size of 2. It
    // may exceed the real text, so the count copied decides.
    int length = GetWindowTextLengthA(handle_);
    std::string text(static_cast<size_t>(length) + 1, '\0');
    int copied = GetWindowTextA(handle_, text.data(), length + 1);
    text.resize(static_cast<size_t>(copied > 0 ? copied : 0));
    return text;
}

void TControl::set_caption(const std::string& text)
{
    SetWindowTextA(handle_, text.c_str());
}

}  // namespace forms
