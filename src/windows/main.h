// The main window of window mode: the buttons "P1" to "P4", each pressing its
// device button for the window's hold interval, and the Shift+Ctrl
// double-click on an empty spot that opens the options dialog.
#pragma once

#include <memory>

#include "forms.h"

namespace zelk {

class Toptions;

class Tmain : public forms::TForm {
public:
    explicit Tmain(forms::form_host& owner);
    ~Tmain() override;

    forms::control_slot<forms::TButton> _d1{this};
    forms::control_slot<forms::TButton> _d2{this};
    forms::control_slot<forms::TButton> _d3{this};
    forms::control_slot<forms::TButton> _d4{this};
    forms::control_slot<forms::TButton> _d5{this};
    forms::control_slot<forms::TButton> _d6{this};
    forms::control_slot<forms::TButton> _d7{this};
    forms::control_slot<forms::TButton> _d8{this};
    forms::control_slot<forms::TButton> _exit{this};
    forms::control_slot<forms::TButton> _about{this};

    std::unique_ptr<Toptions> options_dialog;  // created on first use, destroyed with this window
    int button_pressed_interval = 100;         // ms, always greater than 0
    bool shift_down = false;                   // Shift at the last mouse release over the client area
    bool ctrl_down = false;                    // Ctrl, the same

    void d1(forms::TObject* Sender);
    void d2(forms::TObject* Sender);
    void d3(forms::TObject* Sender);
    void d4(forms::TObject* Sender);
    void d5(forms::TObject* Sender);
    void d6(forms::TObject* Sender);
    void d7(forms::TObject* Sender);
    void d8(forms::TObject* Sender);
    void _exitClick(forms::TObject* Sender);
    void _aboutClick(forms::TObject* Sender);
    void FormMouseUp(forms::TObject* Sender, forms::TMouseButton Button, forms::TShiftState Shift, int X, int Y);
    void FormDblClick(forms::TObject* Sender);

    void show_options();
};

// The form variable of the main window, filled by window mode. ("main" may
// name a variable only inside a namespace.)
extern Tmain* main;

}  // namespace zelk
