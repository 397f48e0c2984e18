// TButton: a push button. Its ModalResult goes to the form before OnClick runs,
// so a handler that hides a modal form finds the result already set.
#pragma once

#include "control.h"

class TButton : public TControl {
public:
    template <class F>
    TButton(TForm& form, const control_frame& frame, const control_description<F>& d)
        : TButton(form, frame, d.Caption, d.Default, d.Cancel, d.ModalResult)
    {
    }

    const bool Default;
    const bool Cancel;
    const int ModalResult;
    bound_notify_handler OnClick;

    // What a click, Enter on the default button, Escape on the cancel button,
    // Space or the access letter all do.
    void click();

    // Marks this button as the one Enter clicks, or unmarks it.
    void show_as_default(bool as_default);

    void notify(int code) override;

private:
    TButton(TForm& form, const control_frame& frame, const char* caption, bool is_default, bool is_cancel,
            int modal_result);
};
