// The form description of the options dialog, at 120 pixels per inch.
#pragma once

#include "options.h"

namespace zelk {

inline const form_description<Toptions> options_description = {
    .Name = "options",
    .Caption = "options",
    .ClientWidth = 227,
    .ClientHeight = 80,
    .BorderStyle = bsDialog,
    .BorderIcons = biSystemMenu,
    .Position = poMainFormCenter,
    .Color = clBtnFace,
    .Font = {.Name = "MS Sans Serif", .Height = -13, .Charset = DEFAULT_CHARSET, .Color = clWindowText},
    .PixelsPerInch = 120,
    .TextHeight = 16,
    .Controls = {
        {.Member = &Toptions::_button_pressed_interval, .Text = "100",
         .Left = 152, .Top = 12, .Width = 43, .Height = 24, .TabOrder = 0},
        {.Member = &Toptions::__button_pressed_interval_label,
         .Caption = "button pressed interval",
         .Left = 8, .Top = 16, .Width = 135, .Height = 16, .Alignment = taRightJustify},
        {.Member = &Toptions::__ms_label, .Caption = "ms",
         .Left = 200, .Top = 16, .Width = 18, .Height = 16},
        {.Member = &Toptions::_ok, .Caption = "Ok",
         .Left = 12, .Top = 48, .Width = 75, .Height = 25, .TabOrder = 1,
         .Default = true, .ModalResult = 1, .OnClick = &Toptions::_okClick},
        {.Member = &Toptions::_cancel, .Caption = "Cancel",
         .Left = 140, .Top = 48, .Width = 75, .Height = 25, .TabOrder = 2,
         .Cancel = true, .ModalResult = 2, .OnClick = &Toptions::_cancelClick},
    },
};

}  // namespace zelk
