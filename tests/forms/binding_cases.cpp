// Form descriptions are checked by the compiler: a control bound to a member
// of another form class or of a type that is no control, or a handler of
// another signature, must not compile. Each case below is compiled alone
// (one -D at a time); only WELL_FORMED may compile.
#include "forms.h"

class Tother : public TForm {
public:
    TButton* _elsewhere = nullptr;
    void elsewhereClick(TObject* Sender);
};

class Tcase : public TForm {
public:
    TButton* _button = nullptr;
    TLabel* _label = nullptr;
    int* _not_a_control = nullptr;
    void _buttonClick(TObject* Sender);
    void no_sender();
    void FormDblClick(TObject* Sender);
    void FormMouseUp(TObject* Sender, TMouseButton Button, TShiftState Shift, int X, int Y);
};

const form_description<Tcase> description = {
    .Name = "case",
    .Caption = "case",
    .ClientWidth = 10,
    .ClientHeight = 10,
    .Controls = {
#if defined(WELL_FORMED)
        {.Member = &Tcase::_button, .OnClick = &Tcase::_buttonClick},
        {.Member = &Tcase::_label},
#elif defined(MEMBER_OF_ANOTHER_FORM)
        {.Member = &Tother::_elsewhere},
#elif defined(MEMBER_NOT_A_CONTROL)
        {.Member = &Tcase::_not_a_control},
#elif defined(HANDLER_OF_ANOTHER_FORM)
        {.Member = &Tcase::_button, .OnClick = &Tother::elsewhereClick},
#elif defined(HANDLER_WITHOUT_SENDER)
        {.Member = &Tcase::_button, .OnClick = &Tcase::no_sender},
#endif
    },
#if defined(FORM_EVENT_OF_ANOTHER_SIGNATURE)
    .OnDblClick = &Tcase::FormMouseUp,
#else
    .OnDblClick = &Tcase::FormDblClick,
    .OnMouseUp = &Tcase::FormMouseUp,
#endif
};
