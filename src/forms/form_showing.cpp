// Showing, hiding and closing forms; the modal showing of dialogs.
#include <algorithm>

#include "exception.h"
#include "form.h"
#include "window_disabler.h"

namespace forms {

void TForm::place()
{
    RECT work;
    SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0);
    RECT around = work;
    TForm* main_form = host_.main_form();
    if (position_ == poMainFormCenter && main_form && main_form != this && main_form->visible() &&
        !IsIconic(main_form->handle()))
        GetWindowRect(main_form->handle(), &around);
    else if (position_ == poDesigned)
        return;

    RECT own;
    GetWindowRect(handle_, &own);
    int width = own.right - own.left;
    int height = own.bottom - own.top;
    int left = (around.left + around.right - width) / 2;
    int top = (around.top + around.bottom - height) / 2;
    // Keep the whole frame on the work area, the title bar above all.
    left = std::max<int>(work.left, std::min<int>(left, work.right - width));
    top = std::max<int>(work.top, std::min<int>(top, work.bottom - height));
    SetWindowPos(handle_, nullptr, left, top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void TForm::Show()
{
    if (!placed_ || position_ == poMainFormCenter)
        place();
    placed_ = true;
    ShowWindow(handle_, SW_SHOW);
    SetForegroundWindow(handle_);
}

void TForm::Hide()
{
    if (modal_) {
        // Enable the other windows before this one goes, so that the system
        // hands activation to them and not to another program.
        disabled_windows_.reset();
        if (ModalResult == mrNone)
            ModalResult = mrCancel;
    }
    ShowWindow(handle_, SW_HIDE);
}

void TForm::Close()
{
    on_close();
}

void TForm::on_close()
{
    if (modal_) {
        ModalResult = mrCancel;  // the close box, Alt+F4 and the system menu's Close
    } else if (host_.main_form() == this) {
        Hide();
        host_.terminate();
    } else {
        Hide();
    }
}

void TForm::focus_control(HWND control)
{
    if (TControl* c = control_of(control))
        c->focus_moved_here();
    ::SetFocus(control);
    mark_default_for_focus(control);
}

void TForm::focus_first_control()
{
    if (HWND first = GetNextDlgTabItem(handle_, nullptr, FALSE); first && IsChild(handle_, first))
        focus_control(first);
    else
        ::SetFocus(handle_);
}

void TForm::mark_default_for_focus(HWND focus)
{
    // A focused button is the one Enter clicks; otherwise the default button is.
    TControl* focused = control_of(focus);
    if (focused && !focused->takes(dialog_key::enter, true))
        focused = nullptr;
    for (const auto& c : controls_)
        c->show_as_default(focused ? c.get() == focused : c.get() == default_control_);
}

// However the focus came (a click too, not only Tab), Enter now acts on the
// focused button or the default one: the marking follows.
void TForm::control_focused(TControl& control)
{
    if (!destroying_)
        mark_default_for_focus(control.handle());
}

int TForm::ShowModal()
{
    if (modal_ || visible())
        throw Exception("Cannot make a visible window modal");
    HWND previously_active = GetActiveWindow();
    place();
    ModalResult = mrNone;
    disabled_windows_ = std::make_unique<window_disabler>(handle_);
    modal_ = true;
    ShowWindow(handle_, SW_SHOW);
    SetForegroundWindow(handle_);
    saved_focus_ = nullptr;
    focus_first_control();

    MSG msg;
    while (ModalResult == mrNone) {
        BOOL got = GetMessageA(&msg, nullptr, 0, 0);
        if (got == 0) {
            // The application is ending: leave the quit message for its loop.
            PostQuitMessage(static_cast<int>(msg.wParam));
            ModalResult = mrCancel;
            break;
        }
        if (got == -1) {
            ModalResult = mrCancel;
            break;
        }
        host_.process_message(msg);
    }
    int result = ModalResult;
    disabled_windows_.reset();  // before hiding, as in Hide
    if (handle_)
        ShowWindow(handle_, SW_HIDE);
    modal_ = false;
    if (previously_active && IsWindow(previously_active) && IsWindowVisible(previously_active))
        SetActiveWindow(previously_active);
    return result;
}

}  // namespace forms
