#include "control.h"

#include "exception.h"
#include "form.h"

TControl::TControl(TForm* form, const ControlDescription& d, const ControlContext& context,
                   WindowClass window_class, const char* text)
    : TComponent(form), form_(form), id_(context.id), tab_order_(d.TabOrder),
      font_color_(d.Font.Name ? d.Font.Color : form->FontColor())
{
    SetName(d.Name);
    DWORD style = WS_CHILD | window_class.style;
    if (d.Visible)
        style |= WS_VISIBLE;
    if (d.TabOrder != no_tab_stop)
        style |= WS_TABSTOP;
    const Scaler& s = context.scale;
    HFONT font = context.form_font;
    if (d.Font.Name) {
        own_font_ = create_font(d.Font, s);
        font = own_font_.get();
    }
    handle_ = CreateWindowExA(window_class.ex_style, window_class.name, text, style, s(d.Left),
                              s(d.Top), s(d.Width), s(d.Height), form->Handle(),
                              reinterpret_cast<HMENU>(static_cast<INT_PTR>(context.id)),
                              GetModuleHandleA(nullptr), nullptr);
    if (!handle_)
        throw Exception(std::string("Cannot create the control ") + d.Name);
    SendMessageA(handle_, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
}

TControl::~TControl()
{
    if (handle_ && IsWindow(handle_))
        DestroyWindow(handle_);
}

bool TControl::Visible() const
{
    return (GetWindowLongA(handle_, GWL_STYLE) & WS_VISIBLE) != 0;
}

bool TControl::Enabled() const
{
    return IsWindowEnabled(handle_) != FALSE;
}

void TControl::SetFocus()
{
    ::SetFocus(handle_);
}

std::string TControl::Caption() const
{
    int length = GetWindowTextLengthA(handle_);
    std::string text(static_cast<size_t>(length) + 1, '\0');
    int copied = GetWindowTextA(handle_, text.data(), length + 1);
    text.resize(static_cast<size_t>(copied > 0 ? copied : 0));
    return text;
}

void TControl::SetCaption(const std::string& text)
{
    SetWindowTextA(handle_, text.c_str());
}
