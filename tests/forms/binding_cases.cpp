// Form descriptions are checked by the compiler. Each case below is compiled
// alone (one -D at a time); only WELL_FORMED may compile, and each wrong case
// must be refused for its own reason (tests/forms/CMakeLists.txt).
#include "forms.h"

using namespace forms;

class Tother : public TForm {
public:
    control_slot<TButton> _elsewhere{this};
    void elsewhereClick(TObject* Sender);
};

class Tcase : public TForm {
public:
    control_slot<TButton> _button{this};
    control_slot<TLabel> _label{this};
    control_slot<TEdit> _edit{this};
    int* _not_a_control = nullptr;
    TButton* _plain_pointer = nullptr;  // a control member is a slot, never a bare pointer
    const control_slot<TButton> _const_slot{this};
    void _buttonClick(TObject* Sender);
    void no_sender();
    void FormDblClick(TObject* Sender);
    void FormMouseUp(TObject* Sender, TMouseButton Button, TShiftState Shift, int X, int Y);
};

const form_description<Tcase> description = {
    .name = "case",
    .caption = "case",
    .client_width = 10,
    .client_height = 10,
    .controls = controls(
#if defined(WELL_FORMED)
        button<&Tcase::_button>{.caption = "b", .tab_order = 0, .default_button = true, .cancel_button = true,
                                .modal_result = 1, .on_click = &Tcase::_buttonClick},
        label<&Tcase::_label>{.caption = "l", .alignment = taCenter},
        edit<&Tcase::_edit>{.text = "e", .tab_order = 1}
#elif defined(MEMBER_OF_ANOTHER_FORM)
        button<&Tother::_elsewhere>{}
#elif defined(MEMBER_NOT_A_CONTROL)
        button<&Tcase::_not_a_control>{}
#elif defined(MEMBER_A_PLAIN_POINTER)
        button<&Tcase::_plain_pointer>{}
#elif defined(MEMBER_A_CONST_SLOT)
        button<&Tcase::_const_slot>{}
#elif defined(MEMBER_OF_ANOTHER_KIND)
        label<&Tcase::_button>{}
#elif defined(HANDLER_OF_ANOTHER_FORM)
        button<&Tcase::_button>{.on_click = &Tother::elsewhereClick}
#elif defined(HANDLER_WITHOUT_SENDER)
        button<&Tcase::_button>{.on_click = &Tcase::no_sender}
#elif defined(HANDLER_ON_LABEL)
        label<&Tcase::_label>{.on_click = &Tcase::_buttonClick}
#elif defined(TEXT_ON_BUTTON)
        button<&Tcase::_button>{.text = "b"}
#elif defined(DEFAULT_ON_LABEL)
        label<&Tcase::_label>{.default_button = true}
#elif defined(CAPTION_ON_EDIT)
        edit<&Tcase::_edit>{.caption = "e"}
#elif defined(CONTROL_DESCRIBED_TWICE)
        button<&Tcase::_button>{}, label<&Tcase::_label>{}, button<&Tcase::_button>{}
#else
        button<&Tcase::_button>{}
#endif
    ),
#if defined(FORM_EVENT_OF_ANOTHER_SIGNATURE)
    .on_dbl_click = &Tcase::FormMouseUp,
#else
    .on_dbl_click = &Tcase::FormDblClick,
    .on_mouse_up = &Tcase::FormMouseUp,
#endif
};
