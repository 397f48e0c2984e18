// The keyboard of dialogs: Tab moves through the controls in tab order, Enter
// clicks the focused button or else the default button, Escape clicks the
// cancel button. Which control a key falls on and what it does there, each
// control says for itself (TControl::takes). The rest (access letters,
// arrows, Space) is left to the system's dialog-message handling.
#include "form.h"

namespace forms {

static bool usable(const TControl* control)
{
    return control && control->visible() && control->enabled();
}

bool TForm::handle_dialog_key(const MSG& msg)
{
    if (msg.message != WM_KEYDOWN)
        return false;
    HWND focus = GetFocus();
    switch (msg.wParam) {
    case VK_TAB: {
        if (GetKeyState(VK_CONTROL) < 0)
            return false;
        bool backwards = GetKeyState(VK_SHIFT) < 0;
        HWND from = focus && IsChild(handle_, focus) ? focus : nullptr;
        HWND next = GetNextDlgTabItem(handle_, from, backwards);
        if (next && IsChild(handle_, next))
            focus_control(next);
        return true;
    }
    case VK_RETURN: {
        TControl* focused = control_of(focus);
        if (usable(focused) && focused->takes(dialog_key::enter, true))
            focused->dialog_key_pressed(dialog_key::enter);
        else if (usable(default_control_))
            default_control_->dialog_key_pressed(dialog_key::enter);
        return true;
    }
    case VK_ESCAPE:
        if (usable(cancel_control_))
            cancel_control_->dialog_key_pressed(dialog_key::escape);
        return true;  // a form without a cancel button ignores Escape
    }
    return false;
}

}  // namespace forms
