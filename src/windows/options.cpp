#include "options.h"

#include <string>

#include "interval_text.h"
#include "options_form.h"

namespace zelk {

Toptions::Toptions(forms::TForm& owner, int interval) : TForm(owner)
{
    build(this, descriptions::options_description);
    _button_pressed_interval->set_text(std::to_string(interval));
}

void Toptions::_okClick(forms::TObject* /*Sender*/)
{
    if (!valid_interval(_button_pressed_interval->text())) {
        ModalResult = forms::mrNone;  // stay open: the main window must get a usable interval
        forms::Application->message_box("The interval must be a whole number of milliseconds greater than 0.",
                                       "options", MB_OK | MB_ICONWARNING);
        _button_pressed_interval->set_focus();
        _button_pressed_interval->select_all();
        return;
    }
    Hide();
}

void Toptions::_cancelClick(forms::TObject* /*Sender*/)
{
    Hide();
}

int Toptions::get_interval()
{
    return interval_from_text(_button_pressed_interval->text());
}

}  // namespace zelk
