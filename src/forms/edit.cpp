#include "edit.h"

namespace forms {

TEdit::TEdit(const control_frame& frame, const char* text)
    : TControl(frame, {.name = "EDIT", .style = ES_AUTOHSCROLL | ES_LEFT, .ex_style = WS_EX_CLIENTEDGE}, text)
{
    // Lift the edit control's own 32K default so that the box really has no limit.
    SendMessageA(handle(), EM_SETLIMITTEXT, 0, 0);
}

void TEdit::select_all()
{
    SendMessageA(handle(), EM_SETSEL, 0, -1);
}

}  // namespace forms
