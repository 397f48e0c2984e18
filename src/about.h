// The about box: the program's title, version and a credit line, closed with
// "Ok". Created hidden at the start of window mode, shown only on request.
#pragma once

#include "forms.h"

namespace zelk {

class Tabout : public TForm {
public:
    explicit Tabout(TComponent* owner);

    TButton* _0;
    TLabel* _1;
    TLabel* _2;
    TLabel* _3;
};

// The form variable of the about box, filled by window mode.
extern Tabout* about;

}  // namespace zelk
