// TButton: a push button. Its ModalResult goes to the form before OnClick runs,
// so a handler that hides a modal form finds the result already set.
#pragma once

#include <memory>

#include "control.h"
#include "control_line.h"
#include "events.h"

namespace forms {

class TButton : public TControl {
public:
    // `form_modal_result`: the ModalResult of the button's form.
    TButton(const control_frame& frame, const char* caption, bool is_default, bool is_cancel, int modal_result,
            int& form_modal_result);

    const bool Default;
    const bool Cancel;
    const int ModalResult;
    bound_notify_handler OnClick;

    // What a click, Enter on the default button, Escape on the cancel button,
    // Space or the access letter all do.
    void click();

    // Marks this button as the one Enter clicks, or unmarks it.
    void show_as_default(bool as_default) override;

    void notify(int code) override;
    // Enter clicks the focused button, else the Default one; Escape the Cancel one.
    bool takes(dialog_key key, bool focused) const override;
    void dialog_key_pressed(dialog_key key) override;

private:
    int& form_modal_result_;
};

// The description of a button: the columns of a form's table for a TButton.
template <auto bound>
    requires control_member<bound, TButton>
struct button {
    static constexpr auto member = bound;
    const char* caption = "";
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
    bool visible = true;
    int tab_order = no_tab_stop;
    font_description font = {};
    bool default_button = false;  // Default: Enter clicks it
    bool cancel_button = false;   // Cancel: Escape clicks it
    int modal_result = 0;         // ModalResult: handed to the form before on_click
    notify_handler<form_class_of<bound>> on_click = nullptr;
};

template <auto member, class F>
std::unique_ptr<TButton> create_control(const button<member>& line, const control_frame& frame, F& form)
{
    auto control = std::make_unique<TButton>(frame, line.caption, line.default_button, line.cancel_button,
                                             line.modal_result, form.ModalResult);
    control->OnClick = bind_handler(&form, line.on_click);
    return control;
}

}  // namespace forms
