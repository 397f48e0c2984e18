// The options dialog: one edit box in which the user sets the hold interval of
// window mode, in milliseconds. It only holds the text and converts it; the
// main window adopts the number after Ok.
//
// Ok on text that gives no valid interval (no digits, 0, negative, beyond the
// int range) does not close the dialog: a message box says what is wanted and
// the edit box gets the focus back with its text selected. So whenever the
// dialog closes with result 1, get_interval returns a number greater than 0.
#pragma once

#include "forms.h"

namespace zelk {

class Toptions : public forms::TForm {
public:
    Toptions(forms::TForm& owner, int interval);

    forms::control_slot<forms::TEdit> _button_pressed_interval{this};
    forms::control_slot<forms::TLabel> __button_pressed_interval_label{this};
    forms::control_slot<forms::TLabel> __ms_label{this};
    forms::control_slot<forms::TButton> _ok{this};
    forms::control_slot<forms::TButton> _cancel{this};

    void _okClick(forms::TObject* Sender);
    void _cancelClick(forms::TObject* Sender);

    // The edit box's text as an interval; valid only when greater than 0.
    int get_interval();
};

}  // namespace zelk
