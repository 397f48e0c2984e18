// TEdit: a single-line edit box. It accepts any text: no length limit, no
// character filter.
#pragma once

#include <memory>
#include <string>

#include "control.h"
#include "control_line.h"

namespace forms {

class TEdit : public TControl {
public:
    TEdit(const control_frame& frame, const char* text);

    std::string text() const { return caption(); }
    void set_text(const std::string& text) { set_caption(text); }
    void select_all();

    // Focus moved here from the keyboard or at showing selects the text, as in
    // the system's dialogs; a click places the caret instead.
    void focus_moved_here() override { select_all(); }
};

// The description of an edit box: a text, no caption, no handler.
template <auto bound>
    requires control_member<bound, TEdit>
struct edit {
    static constexpr auto member = bound;
    const char* text = "";
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
    bool visible = true;
    int tab_order = no_tab_stop;
    font_description font = {};
};

template <auto member, class F>
std::unique_ptr<TEdit> create_control(const edit<member>& line, const control_frame& frame, F& /*form*/)
{
    return std::make_unique<TEdit>(frame, line.text);
}

}  // namespace forms
