// Form descriptions: each form's unit keeps one beside it, a declarative table
// of the form and its controls in the form's design pixels. TForm builds the
// window from it, scaled to the screen; nothing else in the program creates
// windows. Field names follow the properties they set, so a description reads
// like the table it was written from:
//
//     {.Class = ControlClass::TButton, .Name = "_ok", .Caption = "Ok",
//      .Left = 12, .Top = 48, .Width = 75, .Height = 25,
//      .TabOrder = 1, .Default = true, .ModalResult = 1,
//      .OnClick = &Toptions::_okClick}
#pragma once

#include <windows.h>

#include <concepts>
#include <functional>
#include <vector>

#include "shift_state.h"

class TObject;
class TForm;

enum TFormBorderStyle { bsNone, bsSingle, bsSizeable, bsDialog };
enum TBorderIcon : unsigned { biSystemMenu = 1, biMinimize = 2, biMaximize = 4 };
using TBorderIcons = unsigned;
enum TPosition { poDesigned, poDesktopCenter, poMainFormCenter };
enum TColor { clBtnFace, clWindow, clWindowText };
enum TAlignment { taLeftJustify, taRightJustify, taCenter };
enum TFontPitch { fpDefault, fpVariable, fpFixed };
enum TFontStyle : unsigned { fsBold = 1, fsItalic = 2, fsUnderline = 4, fsStrikeOut = 8 };
using TFontStyles = unsigned;

enum class ControlClass { TButton, TLabel, TEdit };

// Height is the font's Height property: negative for a character height in
// pixels at the design resolution. A font without a Name is the parent's font.
struct FontDescription {
    const char* Name = nullptr;
    int Height = 0;
    TFontPitch Pitch = fpDefault;
    TFontStyles Style = 0;
    BYTE Charset = DEFAULT_CHARSET;
    TColor Color = clWindowText;
};

// A method of a form class named in a description. The form binds it to itself
// when it is built; the method is called on the finished form, never during
// its construction.
template <class... Args>
class FormMethod {
public:
    FormMethod() = default;

    template <class F>
        requires std::derived_from<F, TForm>
    FormMethod(void (F::*method)(Args...))
        : bind_([method](TForm* form) {
              return std::function<void(Args...)>(
                  [form, method](Args... args) { (static_cast<F*>(form)->*method)(args...); });
          })
    {
    }

    std::function<void(Args...)> bind(TForm* form) const
    {
        if (!bind_)
            return {};
        return bind_(form);
    }

private:
    std::function<std::function<void(Args...)>(TForm*)> bind_;
};

using TNotifyEvent = std::function<void(TObject* Sender)>;
using TMouseEvent =
    std::function<void(TObject* Sender, TMouseButton Button, TShiftState Shift, int X, int Y)>;
using NotifyMethod = FormMethod<TObject*>;
using MouseMethod = FormMethod<TObject*, TMouseButton, TShiftState, int, int>;

constexpr int no_tab_stop = -1;

struct ControlDescription {
    ControlClass Class;
    const char* Name;
    const char* Caption = "";    // buttons and labels
    const char* Text = "";       // edit boxes
    int Left = 0;
    int Top = 0;
    int Width = 0;
    int Height = 0;
    bool Visible = true;
    int TabOrder = no_tab_stop;  // buttons and edit boxes
    FontDescription Font = {};   // no Name: the form's font
    TAlignment Alignment = taLeftJustify;  // labels
    bool Default = false;        // buttons: Enter clicks it
    bool Cancel = false;         // buttons: Escape clicks it
    int ModalResult = 0;         // buttons: handed to the form before OnClick
    NotifyMethod OnClick = {};
};

struct FormDescription {
    const char* Name;
    const char* Caption;
    int ClientWidth;
    int ClientHeight;
    TFormBorderStyle BorderStyle = bsSizeable;
    TBorderIcons BorderIcons = biSystemMenu | biMinimize | biMaximize;
    TPosition Position = poDesigned;
    bool Visible = false;  // true: shown as soon as the application has created it
    TColor Color = clBtnFace;
    FontDescription Font = {};  // no Name: the platform's default font
    const char* Icon = nullptr; // icon resource name, or none
    int PixelsPerInch = 96;     // the design resolution of every size here
    int TextHeight = 13;        // the design font's text height; kept for reference
    std::vector<ControlDescription> Controls = {};
    NotifyMethod OnDblClick = {};
    MouseMethod OnMouseUp = {};
};
