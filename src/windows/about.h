// The about box: the program's title, version and a credit line, closed with
// "Ok". Created hidden at the start of window mode, shown only on request.
#pragma once

#include "forms.h"

namespace zelk {

class Tabout : public forms::TForm {
public:
    explicit Tabout(forms::form_host& owner);

    forms::control_slot<forms::TButton> _0{this};
    forms::control_slot<forms::TLabel> _1{this};
    forms::control_slot<forms::TLabel> _2{this};
    forms::control_slot<forms::TLabel> _3{this};
};

// The form variable of the about box, filled by window mode.
extern Tabout* about;

}  // namespace zelk
