// Form descriptions: each form's unit keeps one beside it, a declarative table
// of the form and its controls in the form's design pixels, read side by side
// with the form's table of settings. The form builds its window from it,
// scaled to the screen; nothing else in the program creates windows.
//
// A description belongs to one form class F. Each control line binds the
// control to its member of F, whose type (TButton*, TLabel*, TEdit*) says
// which control is built, and names its handler as a member function of F:
//
//     {.Member = &Toptions::_ok, .Caption = "Ok",
//      .Left = 12, .Top = 48, .Width = 75, .Height = 25,
//      .TabOrder = 1, .Default = true, .ModalResult = 1,
//      .OnClick = &Toptions::_okClick}
//
// A member of another class, or a handler of another signature, does not compile.
#pragma once

#include <windows.h>

#include <cstring>
#include <variant>
#include <vector>

#include "events.h"

class TButton;
class TLabel;
class TEdit;

// The settings keep their names and values as the forms' tables write them; the
// names of the types that hold them are ours.
enum form_border_style { bsNone, bsSingle, bsSizeable, bsDialog };
enum border_icon : unsigned { biSystemMenu = 1, biMinimize = 2, biMaximize = 4 };
using border_icons = unsigned;
enum form_position { poDesigned, poDesktopCenter, poMainFormCenter };
enum color { clBtnFace, clWindow, clWindowText };
enum alignment { taLeftJustify, taRightJustify, taCenter };
enum font_pitch { fpDefault, fpVariable, fpFixed };
enum font_style : unsigned { fsBold = 1, fsItalic = 2, fsUnderline = 4, fsStrikeOut = 8 };
using font_styles = unsigned;

// Height is the font's Height property: negative for a character height in
// pixels at the design resolution. A font without a Name is the parent's font.
// Equal descriptions make one font, shared by every control that names it.
struct font_description {
    const char* Name = nullptr;
    int Height = 0;
    font_pitch Pitch = fpDefault;
    font_styles Style = 0;
    BYTE Charset = DEFAULT_CHARSET;
    color Color = clWindowText;

    bool operator==(const font_description& other) const
    {
        return (Name == other.Name || (Name && other.Name && std::strcmp(Name, other.Name) == 0))
            && Height == other.Height && Pitch == other.Pitch && Style == other.Style
            && Charset == other.Charset && Color == other.Color;
    }
};

constexpr int no_tab_stop = -1;

template <class F>
using control_member = std::variant<TButton* F::*, TLabel* F::*, TEdit* F::*>;

template <class F>
struct control_description {
    control_member<F> Member;
    const char* Caption = "";    // buttons and labels
    const char* Text = "";       // edit boxes
    int Left = 0;
    int Top = 0;
    int Width = 0;
    int Height = 0;
    bool Visible = true;
    int TabOrder = no_tab_stop;  // buttons and edit boxes
    font_description Font = {};  // no Name: the form's font
    alignment Alignment = taLeftJustify;  // labels
    bool Default = false;        // buttons: Enter clicks it
    bool Cancel = false;         // buttons: Escape clicks it
    int ModalResult = 0;         // buttons: handed to the form before OnClick
    notify_handler<F> OnClick = nullptr;
};

template <class F>
struct form_description {
    const char* Name;
    const char* Caption;
    int ClientWidth;
    int ClientHeight;
    form_border_style BorderStyle = bsSizeable;
    border_icons BorderIcons = biSystemMenu | biMinimize | biMaximize;
    form_position Position = poDesigned;
    bool Visible = false;  // true: shown as soon as the application has created it
    color Color = clBtnFace;
    font_description Font = {};  // no Name: the platform's default font
    const char* Icon = nullptr;  // icon resource name, or none
    int PixelsPerInch = 96;      // the design resolution of every size here
    int TextHeight = 13;         // the design font's text height; kept for reference
    std::vector<control_description<F>> Controls = {};
    notify_handler<F> OnDblClick = nullptr;
    mouse_handler<F> OnMouseUp = nullptr;
};
