// The about box: the program's title, version and a credit line, closed with
// "Ok". Created hidden at the start of window mode, shown only on request.
#pragma once

#include "forms.h"

namespace zelk {

class Tabout : public TForm {
public:
    Tabout();

    TButton* _0 = nullptr;
    TLabel* _1 = nullptr;
    TLabel* _2 = nullptr;
    TLabel* _3 = nullptr;
};

// The form variable of the about box, filled by window mode.
extern Tabout* about;

}  // namespace zelk
