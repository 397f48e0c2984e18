// The form description of the about box, at 120 pixels per inch.
#pragma once

#include "about.h"

namespace zelk::descriptions {

using namespace forms;  // the description's vocabulary: bsDialog, clBtnFace, button, label, ...

inline const form_description<Tabout> about_description = {
    .name = "about",
    .caption = "About",
    .client_width = 207,
    .client_height = 123,
    .border_style = bsDialog,
    .border_icons = biSystemMenu,
    .position = poMainFormCenter,
    .color = clBtnFace,
    .font = {.name = "MS Sans Serif", .height = -13, .charset = DEFAULT_CHARSET, .color = clWindowText},
    .pixels_per_inch = 120,
    .text_height = 16,
    .controls = controls(
        button<&Tabout::_0>{.caption = "Ok",
            .left = 66, .top = 88, .width = 75, .height = 25, .tab_order = 0,
            .default_button = true, .modal_result = 1},
        label<&Tabout::_1>{.caption = "ZELK Control programm",
            .left = 8, .top = 8, .width = 191, .height = 22,
            .font = {.name = "Times New Roman", .height = -20, .pitch = fpVariable,
                     .charset = DEFAULT_CHARSET, .color = clWindowText},
            .alignment = taCenter},
        label<&Tabout::_2>{.caption = "v. 1.0",
            .left = 89, .top = 32, .width = 30, .height = 16, .alignment = taCenter},
        label<&Tabout::_3>{.caption = "(c) zelk_ctrl team",
            .left = 8, .top = 56, .width = 121, .height = 16}),
};

}  // namespace zelk::descriptions
