#include "main.h"

#include "about.h"
#include "main_form.h"
#include "options.h"
#include "press.h"

namespace zelk {

Tmain::Tmain(forms::form_host& owner) : TForm(owner)
{
    build(this, descriptions::main_description);
}

Tmain::~Tmain() = default;  // here, where Toptions is complete

void Tmain::d1(forms::TObject* /*Sender*/) { press_button(1, button_pressed_interval); }
void Tmain::d2(forms::TObject* /*Sender*/) { press_button(2, button_pressed_interval); }
void Tmain::d3(forms::TObject* /*Sender*/) { press_button(3, button_pressed_interval); }
void Tmain::d4(forms::TObject* /*Sender*/) { press_button(4, button_pressed_interval); }
void Tmain::d5(forms::TObject* /*Sender*/) { press_button(5, button_pressed_interval); }
void Tmain::d6(forms::TObject* /*Sender*/) { press_button(6, button_pressed_interval); }
void Tmain::d7(forms::TObject* /*Sender*/) { press_button(7, button_pressed_interval); }
void Tmain::d8(forms::TObject* /*Sender*/) { press_button(8, button_pressed_interval); }

void Tmain::_exitClick(forms::TObject* /*Sender*/)
{
    Close();
}

void Tmain::_aboutClick(forms::TObject* /*Sender*/)
{
    about->ShowModal();
}

void Tmain::FormMouseUp(forms::TObject* /*Sender*/, forms::TMouseButton /*Button*/, forms::TShiftState Shift,
                        int /*X*/, int /*Y*/)
{
    shift_down = Shift.contains(forms::ssShift);
    ctrl_down = Shift.contains(forms::ssCtrl);
}

void Tmain::FormDblClick(forms::TObject* /*Sender*/)
{
    // The double-click comes at the second press, so these are the keys of
    // the first click's release.
    if (shift_down && ctrl_down)
        show_options();
}

void Tmain::show_options()
{
    if (!options_dialog)
        options_dialog = std::make_unique<Toptions>(*this, button_pressed_interval);
    if (options_dialog->ShowModal() != forms::mrOk)
        return;
    int interval = options_dialog->get_interval();
    if (interval == button_pressed_interval)
        return;
    button_pressed_interval = interval;
}

}  // namespace zelk
