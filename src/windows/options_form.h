// The form description of the options dialog, at 120 pixels per inch.
#pragma once

#include "options.h"

namespace zelk::descriptions {

using namespace forms;  // the description's vocabulary: bsDialog, clBtnFace, button, label, ...

inline const form_description<Toptions> options_description = {
    .name = "options",
    .caption = "options",
    .client_width = 227,
    .client_height = 80,
    .border_style = bsDialog,
    .border_icons = biSystemMenu,
    .position = poMainFormCenter,
    .color = clBtnFace,
    .font = {.name = "MS Sans Serif", .height = -13, .charset = DEFAULT_CHARSET, .color = clWindowText},
    .pixels_per_inch = 120,
    .text_height = 16,
    .controls = controls(
        edit<&Toptions::_button_pressed_interval>{.text = "100",
            .left = 152, .top = 12, .width = 43, .height = 24, .tab_order = 0},
        label<&Toptions::__button_pressed_interval_label>{.caption = "button pressed interval",
            .left = 8, .top = 16, .width = 135, .height = 16, .alignment = taRightJustify},
        label<&Toptions::__ms_label>{.caption = "ms",
            .left = 200, .top = 16, .width = 18, .height = 16},
        button<&Toptions::_ok>{.caption = "Ok",
            .left = 12, .top = 48, .width = 75, .height = 25, .tab_order = 1,
            .default_button = true, .modal_result = 1, .on_click = &Toptions::_okClick},
        button<&Toptions::_cancel>{.caption = "Cancel",
            .left = 140, .top = 48, .width = 75, .height = 25, .tab_order = 2,
            .cancel_button = true, .modal_result = 2, .on_click = &Toptions::_cancelClick}),
};

}  // namespace zelk::descriptions
