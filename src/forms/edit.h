// TEdit: a single-line edit box. It accepts any text: no length limit, no
// character filter.
#pragma once

#include <string>

#include "control.h"

class TEdit : public TControl {
public:
    template <class F>
    TEdit(TForm& form, const control_frame& frame, const control_description<F>& d) : TEdit(form, frame, d.Text)
    {
    }

    std::string text() const { return caption(); }
    void set_text(const std::string& text) { set_caption(text); }
    void select_all();

private:
    TEdit(TForm& form, const control_frame& frame, const char* text);
};
