// Form descriptions: each form's unit keeps one beside it, a declarative table
// of the form and its controls in the form's design pixels, read side by side
// with the form's table of settings. The form builds its window from it,
// scaled to the screen; nothing else in the program creates windows.
//
// A description belongs to one form class F: its controls are lines bound to
// members of F (control_line.h), its handlers are member functions of F, and
// a handler of another signature does not compile. The field names are ours
// (lower case); the values keep the tables' names (setting_values.h).
#pragma once

#include "control_line.h"
#include "events.h"
#include "font_description.h"
#include "setting_values.h"

namespace forms {

template <class F>
struct form_description {
    const char* name;
    const char* caption;
    int client_width;
    int client_height;
    form_border_style border_style = bsSizeable;
    border_icon_set border_icons = biSystemMenu | biMinimize | biMaximize;
    form_position position = poDesigned;
    bool visible = false;  // true: shown as soon as the application has created it
    named_color color = clBtnFace;
    font_description font = {};  // no name: the platform's default font
    const char* icon = nullptr;  // icon resource name, or none
    int pixels_per_inch = 96;    // the design resolution of every size here
    int text_height = 13;        // the design font's text height; kept for reference
    control_list<F> controls = {};
    notify_handler<F> on_dbl_click = nullptr;
    mouse_handler<F> on_mouse_up = nullptr;
};

}  // namespace forms
