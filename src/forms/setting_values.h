// The values a form description's settings take. They keep the names the
// forms' tables give them (bsDialog, clBtnFace, taCenter, ...); the names of
// their types are ours. No Win32 here: the headers that map them to the
// system's values include this alone.
#pragma once

namespace forms {

enum form_border_style { bsNone, bsSingle, bsSizeable, bsDialog };
enum border_icon : unsigned { biSystemMenu = 1, biMinimize = 2, biMaximize = 4 };
using border_icon_set = unsigned;
enum form_position { poDesigned, poDesktopCenter, poMainFormCenter };
enum named_color { clBtnFace, clWindow, clWindowText };
enum text_alignment { taLeftJustify, taRightJustify, taCenter };
enum font_pitch { fpDefault, fpVariable, fpFixed };
enum font_style : unsigned { fsBold = 1, fsItalic = 2, fsUnderline = 4, fsStrikeOut = 8 };
using font_style_set = unsigned;

constexpr int no_tab_stop = -1;

}  // namespace forms
