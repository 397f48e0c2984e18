#include "label.h"

static DWORD alignment_style(TAlignment alignment)
{
    switch (alignment) {
    case taRightJustify: return SS_RIGHT;
    case taCenter: return SS_CENTER;
    case taLeftJustify: break;
    }
    return SS_LEFTNOWORDWRAP;  // one line, cut at the edge rather than wrapped
}

TLabel::TLabel(TForm* form, const ControlDescription& d, const ControlContext& context)
    : TControl(form, d, context,
               {.name = "STATIC", .style = alignment_style(d.Alignment), .ex_style = 0}, d.Caption)
{
}
