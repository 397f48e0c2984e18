// The form description of the main window, at 96 pixels per inch. The
// controls below the client area (D5 to D8, Exit, About) are never shown.
#pragma once

#include "main.h"

namespace zelk::descriptions {

using namespace forms;  // the description's vocabulary: bsSingle, clBtnFace, button, ...

// One font for P1 to P4: equal font descriptions share one font in the form.
inline constexpr font_description bold_button = {
    .name = "MS Sans Serif", .height = -11, .style = fsBold, .charset = DEFAULT_CHARSET, .color = clWindowText};

inline const form_description<Tmain> main_description = {
    .name = "main",
    .caption = "  ZELK4p",
    .client_width = 124,
    .client_height = 46,
    .border_style = bsSingle,
    .border_icons = biSystemMenu | biMinimize,
    .position = poDesktopCenter,
    .visible = true,
    .color = clBtnFace,
    .font = {},  // ParentFont: the platform's default font
    .icon = "MAINICON",
    .pixels_per_inch = 96,
    .text_height = 13,
    .controls = controls(
        button<&Tmain::_d1>{.caption = "P1", .left = 12, .top = 12, .width = 21, .height = 21,
            .visible = true, .tab_order = 0, .font = bold_button, .on_click = &Tmain::d1},
        button<&Tmain::_d2>{.caption = "P2", .left = 38, .top = 12, .width = 21, .height = 21,
            .visible = true, .tab_order = 1, .font = bold_button, .on_click = &Tmain::d2},
        button<&Tmain::_d3>{.caption = "P3", .left = 64, .top = 12, .width = 21, .height = 21,
            .visible = true, .tab_order = 2, .font = bold_button, .on_click = &Tmain::d3},
        button<&Tmain::_d4>{.caption = "P4", .left = 90, .top = 12, .width = 21, .height = 21,
            .visible = true, .tab_order = 3, .font = bold_button, .on_click = &Tmain::d4},
        button<&Tmain::_d5>{.caption = "D&5", .left = 60, .top = 59, .width = 21, .height = 21,
            .visible = false, .tab_order = 4, .on_click = &Tmain::d5},
        button<&Tmain::_d6>{.caption = "D&6", .left = 86, .top = 59, .width = 21, .height = 21,
            .visible = false, .tab_order = 5, .on_click = &Tmain::d6},
        button<&Tmain::_d7>{.caption = "D&7", .left = 112, .top = 59, .width = 21, .height = 21,
            .visible = false, .tab_order = 6, .on_click = &Tmain::d7},
        button<&Tmain::_d8>{.caption = "D&8", .left = 138, .top = 59, .width = 21, .height = 21,
            .visible = false, .tab_order = 7, .on_click = &Tmain::d8},
        button<&Tmain::_exit>{.caption = "E&xit", .left = 26, .top = 86, .width = 61, .height = 20,
            .visible = false, .tab_order = 8, .on_click = &Tmain::_exitClick},
        button<&Tmain::_about>{.caption = "&About", .left = 130, .top = 86, .width = 61, .height = 20,
            .visible = false, .tab_order = 9, .on_click = &Tmain::_aboutClick}),
    .on_dbl_click = &Tmain::FormDblClick,
    .on_mouse_up = &Tmain::FormMouseUp,
};

}  // namespace zelk::descriptions
