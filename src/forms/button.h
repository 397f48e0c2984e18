// TButton: a push button. Its ModalResult goes to the form before OnClick runs,
// so a handler that hides a modal form finds the result already set.
#pragma once

#include "control.h"

class TButton : public TControl {
public:
    TButton(TForm* form, const ControlDescription& d, const ControlContext& context);

    bool Default;
    bool Cancel;
    int ModalResult;
    TNotifyEvent OnClick;

    // What a click, Enter on the default button, Escape on the cancel button,
    // Space or the access letter all do.
    void Click();

    // Marks this button as the one Enter clicks, or unmarks it.
    void ShowAsDefault(bool as_default);

    void Notify(int code) override;
};
