#include "options.h"

#include <string>

#include "interval_text.h"
#include "options_form.h"

namespace zelk {

Toptions::Toptions(TComponent* owner, int interval)
    : TForm(owner, options_form),
      _button_pressed_interval(Control<TEdit>("_button_pressed_interval")),
      __button_pressed_interval_label(Control<TLabel>("__button_pressed_interval_label")),
      __ms_label(Control<TLabel>("__ms_label")),
      _ok(Control<TButton>("_ok")),
      _cancel(Control<TButton>("_cancel"))
{
    _button_pressed_interval->SetText(std::to_string(interval));
}

void Toptions::_okClick(TObject* /*Sender*/)
{
    if (!valid_interval(_button_pressed_interval->Text())) {
        ModalResult = mrNone;  // stay open: the main window must get a usable interval
        Application->MessageBox("The interval must be a whole number of milliseconds greater than 0.",
                                "options", MB_OK | MB_ICONWARNING);
        _button_pressed_interval->SetFocus();
        _button_pressed_interval->SelectAll();
        return;
    }
    Hide();
}

void Toptions::_cancelClick(TObject* /*Sender*/)
{
    Hide();
}

int Toptions::get_interval()
{
    return interval_from_text(_button_pressed_interval->Text());
}

}  // namespace zelk
