// The form description of the main window, at 96 pixels per inch. The
// controls below the client area (D5 to D8, Exit, About) are never shown.
#pragma once

#include "main.h"

namespace zelk {

// One font for P1 to P4: equal font descriptions share one font in the form.
inline constexpr font_description bold_button = {
    .Name = "MS Sans Serif", .Height = -11, .Style = fsBold, .Charset = DEFAULT_CHARSET, .Color = clWindowText};

inline const form_description<Tmain> main_description = {
    .Name = "main",
    .Caption = "  ZELK4p",
    .ClientWidth = 124,
    .ClientHeight = 46,
    .BorderStyle = bsSingle,
    .BorderIcons = biSystemMenu | biMinimize,
    .Position = poDesktopCenter,
    .Visible = true,
    .Color = clBtnFace,
    .Font = {},  // ParentFont: the platform's default font
    .Icon = "MAINICON",
    .PixelsPerInch = 96,
    .TextHeight = 13,
    .Controls = {
        {.Member = &Tmain::_d1, .Caption = "P1", .Left = 12, .Top = 12, .Width = 21,
         .Height = 21, .Visible = true, .TabOrder = 0, .Font = bold_button, .OnClick = &Tmain::d1},
        {.Member = &Tmain::_d2, .Caption = "P2", .Left = 38, .Top = 12, .Width = 21,
         .Height = 21, .Visible = true, .TabOrder = 1, .Font = bold_button, .OnClick = &Tmain::d2},
        {.Member = &Tmain::_d3, .Caption = "P3", .Left = 64, .Top = 12, .Width = 21,
         .Height = 21, .Visible = true, .TabOrder = 2, .Font = bold_button, .OnClick = &Tmain::d3},
        {.Member = &Tmain::_d4, .Caption = "P4", .Left = 90, .Top = 12, .Width = 21,
         .Height = 21, .Visible = true, .TabOrder = 3, .Font = bold_button, .OnClick = &Tmain::d4},
        {.Member = &Tmain::_d5, .Caption = "D&5", .Left = 60, .Top = 59, .Width = 21,
         .Height = 21, .Visible = false, .TabOrder = 4, .OnClick = &Tmain::d5},
        {.Member = &Tmain::_d6, .Caption = "D&6", .Left = 86, .Top = 59, .Width = 21,
         .Height = 21, .Visible = false, .TabOrder = 5, .OnClick = &Tmain::d6},
        {.Member = &Tmain::_d7, .Caption = "D&7", .Left = 112, .Top = 59, .Width = 21,
         .Height = 21, .Visible = false, .TabOrder = 6, .OnClick = &Tmain::d7},
        {.Member = &Tmain::_d8, .Caption = "D&8", .Left = 138, .Top = 59, .Width = 21,
         .Height = 21, .Visible = false, .TabOrder = 7, .OnClick = &Tmain::d8},
        {.Member = &Tmain::_exit, .Caption = "E&xit", .Left = 26, .Top = 86, .Width = 61,
         .Height = 20, .Visible = false, .TabOrder = 8, .OnClick = &Tmain::_exitClick},
        {.Member = &Tmain::_about, .Caption = "&About", .Left = 130, .Top = 86, .Width = 61,
         .Height = 20, .Visible = false, .TabOrder = 9, .OnClick = &Tmain::_aboutClick},
    },
    .OnDblClick = &Tmain::FormDblClick,
    .OnMouseUp = &Tmain::FormMouseUp,
};

}  // namespace zelk
