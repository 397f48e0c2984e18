/*
 * Turns clicks into a form result and an event: a BN_CLICKED notification and a dialog key both
 * end in click(). The form first asks takes() whether a key falls on the button, then calls
 * dialog_key_pressed().
 */
#include "button.h"

namespace forms {

TButton::TButton(const control_frame& frame, const char* caption, bool is_default, bool is_cancel,
                 int modal_result, int& form_modal_result)
    : TControl(frame,
               {.name = "BUTTON",
                .style = static_cast<DWORD>(is_default ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON),
                .ex_style = 0},
               caption),
      Default(is_default), Cancel(is_cancel), ModalResult(modal_result), form_modal_result_(form_modal_result)
{
}

void TButton::click()
{
    // Zero leaves the form's result as it was, so such a button just runs its handler.
    if (ModalResult != 0)
        form_modal_result_ = ModalResult;
    if (OnClick)
        OnClick(this);
}

void TButton::show_as_default(bool as_default)
{
    SendMessageA(handle(), BM_SETSTYLE, as_default ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON, TRUE);
}

void TButton::notify(int code)
{
    if (code == BN_CLICKED)
        click();
}

bool TButton::takes(dialog_key key, bool focused) const
{
    // Focus matters for Enter alone: a focused button without Cancel still refuses Escape.
    return key == dialog_key::enter ? focused || Default : Cancel;
}

void TButton::dialog_key_pressed(dialog_key /*key*/)
{
    click();
}

}  // namespace forms
