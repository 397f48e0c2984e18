// The form description of the about box, at 120 pixels per inch.
#pragma once

#include "about.h"

namespace zelk {

inline const form_description<Tabout> about_description = {
    .Name = "about",
    .Caption = "About",
    .ClientWidth = 207,
    .ClientHeight = 123,
    .BorderStyle = bsDialog,
    .BorderIcons = biSystemMenu,
    .Position = poMainFormCenter,
    .Color = clBtnFace,
    .Font = {.Name = "MS Sans Serif", .Height = -13, .Charset = DEFAULT_CHARSET, .Color = clWindowText},
    .PixelsPerInch = 120,
    .TextHeight = 16,
    .Controls = {
        {.Member = &Tabout::_0, .Caption = "Ok",
         .Left = 66, .Top = 88, .Width = 75, .Height = 25, .TabOrder = 0,
         .Default = true, .ModalResult = 1},
        {.Member = &Tabout::_1, .Caption = "ZELK Control programm",
         .Left = 8, .Top = 8, .Width = 191, .Height = 22,
         .Font = {.Name = "Times New Roman", .Height = -20, .Pitch = fpVariable,
                  .Charset = DEFAULT_CHARSET, .Color = clWindowText},
         .Alignment = taCenter},
        {.Member = &Tabout::_2, .Caption = "v. 1.0",
         .Left = 89, .Top = 32, .Width = 30, .Height = 16, .Alignment = taCenter},
        {.Member = &Tabout::_3, .Caption = "(c) zelk_ctrl team",
         .Left = 8, .Top = 56, .Width = 121, .Height = 16},
    },
};

}  // namespace zelk
