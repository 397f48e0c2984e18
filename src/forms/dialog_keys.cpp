// The keyboard of dialogs: Tab moves through the controls in tab order, Enter
// clicks the focused button or else the default button, Escape clicks the
// cancel button. The rest (access letters, arrows, Space) is left to the
// system's dialog-message handling.
#include "button.h"
#include "edit.h"
#include "form.h"

namespace forms {

static bool usable(const TButton* button)
{
    return button && button->visible() && button->enabled();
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
        auto* focused = dynamic_cast<TButton*>(control_of(focus));
        if (usable(focused))
            focused->click();
        else if (usable(default_button_))
            default_button_->click();
        return true;
    }
    case VK_ESCAPE:
        if (usable(cancel_button_))
            cancel_button_->click();
        return true;  // a form without a cancel button ignores Escape
    }
    return false;
}

}  // namespace forms
