#include "label.h"

#include "color.h"

namespace forms {

TLabel::TLabel(const control_frame& frame, const char* caption, text_alignment how)
    : TControl(frame, {.name = "STATIC", .style = SS_OWNERDRAW, .ex_style = 0}, caption), alignment(how)
{
}

bool TLabel::draw(const DRAWITEMSTRUCT& item, named_color background) const
{
    RECT area = item.rcItem;
    FillRect(item.hDC, &area, system_brush(background));
    std::string text = caption();
    auto font = reinterpret_cast<HFONT>(SendMessageA(handle(), WM_GETFONT, 0, 0));
    HGDIOBJ old_font = SelectObject(item.hDC, font);
    SetBkMode(item.hDC, TRANSPARENT);
    SetTextColor(item.hDC, system_color(font_color()));
    UINT format = DT_SINGLELINE | DT_TOP;
    format |= alignment == taCenter ? DT_CENTER : alignment == taRightJustify ? DT_RIGHT : DT_LEFT;
    DrawTextA(item.hDC, text.c_str(), static_cast<int>(text.size()), &area, format);
    SelectObject(item.hDC, old_font);
    return true;
}

}  // namespace forms
