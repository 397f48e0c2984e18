// The main window of window mode: the buttons "P1" to "P4", each pressing its
// device button for the window's hold interval, and the Shift+Ctrl
// double-click on an empty spot that opens the options dialog.
#pragma once

#include <memory>

#include "forms.h"

namespace zelk {

class Toptions;

class Tmain : public TForm {
public:
    Tmain();
    ~Tmain() override;

    TButton* _d1 = nullptr;
    TButton* _d2 = nullptr;
    TButton* _d3 = nullptr;
    TButton* _d4 = nullptr;
    TButton* _d5 = nullptr;
    TButton* _d6 = nullptr;
    TButton* _d7 = nullptr;
    TButton* _d8 = nullptr;
    TButton* _exit = nullptr;
    TButton* _about = nullptr;

    std::unique_ptr<Toptions> options_dialog;  // created on first use, destroyed with this window
    int button_pressed_interval = 100;         // ms, always greater than 0
    bool shift_down = false;                   // Shift at the last mouse release over the client area
    bool ctrl_down = false;                    // Ctrl, the same

    void d1(TObject* Sender);
    void d2(TObject* Sender);
    void d3(TObject* Sender);
    void d4(TObject* Sender);
    void d5(TObject* Sender);
    void d6(TObject* Sender);
    void d7(TObject* Sender);
    void d8(TObject* Sender);
    void _exitClick(TObject* Sender);
    void _aboutClick(TObject* Sender);
    void FormMouseUp(TObject* Sender, TMouseButton Button, TShiftState Shift, int X, int Y);
    void FormDblClick(TObject* Sender);

    void show_options();
};

// The form variable of the main window, filled by window mode. ("main" may
// name a variable only inside a namespace.)
extern Tmain* main;

}  // namespace zelk
