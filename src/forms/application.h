// TApplication: the one application object, `Application`. It creates the
// program's forms (the first becomes the main form), runs the message loop
// until the main form is closed, and shows exceptions and simple message boxes.
// The forms it creates are its own and are destroyed with it, or earlier by
// DestroyComponents.
#pragma once

#include <windows.h>

#include <exception>
#include <string>

#include "component.h"
#include "exception.h"
#include "form.h"

class TApplication : public TComponent {
public:
    TApplication();

    void Initialize();

    // Creates a form of class F owned by the application into `reference`; a
    // form whose description makes it visible is shown at once.
    template <class F>
    void CreateForm(F*& reference)
    {
        reference = new F(this);
        if (!MainForm)
            MainForm = reference;
        if (reference->VisibleAtCreation())
            reference->Show();
    }

    // Runs the message loop until the main form is closed.
    void Run();
    void Terminate();
    bool Terminated() const { return terminated_; }

    // The system's error box with the exception's message.
    void ShowException(const std::exception& e);

    // A message box with the text, the caption and the given buttons (OK unless
    // said otherwise), above the window that is active; returns the button chosen.
    int MessageBox(const char* text, const char* caption, UINT flags = MB_OK);

    // One message through the forms' keyboard handling and on to its window.
    void ProcessMessage(MSG& msg);

    std::string Title() const;

    TForm* MainForm = nullptr;

private:
    bool terminated_ = false;
};

extern TApplication* Application;
