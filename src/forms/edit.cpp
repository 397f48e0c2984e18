#include "edit.h"

TEdit::TEdit(TForm* form, const ControlDescription& d, const ControlContext& context)
    : TControl(form, d, context,
               {.name = "EDIT", .style = ES_AUTOHSCROLL | ES_LEFT, .ex_style = WS_EX_CLIENTEDGE},
               d.Text)
{
    // Lift the edit control's own 32K default so that the box really has no limit.
    SendMessageA(Handle(), EM_SETLIMITTEXT, 0, 0);
}

void TEdit::SelectAll()
{
    SendMessageA(Handle(), EM_SETSEL, 0, -1);
}
