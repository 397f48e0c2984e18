// TLabel: a line of text. It takes no focus and no clicks: the mouse goes
// through it to the form.
#pragma once

#include "control.h"

class TLabel : public TControl {
public:
    TLabel(TForm* form, const ControlDescription& d, const ControlContext& context);
};
