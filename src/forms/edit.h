// TEdit: a single-line edit box. It accepts any text: no length limit, no
// character filter.
#pragma once

#include <string>

#include "control.h"

class TEdit : public TControl {
public:
    TEdit(TForm* form, const ControlDescription& d, const ControlContext& context);

    std::string Text() const { return Caption(); }
    void SetText(const std::string& text) { SetCaption(text); }
    void SelectAll();
};
