// TApplication: the one application object, `Application`. It creates the
// program's forms (the first becomes the main form) and owns them, runs the
// message loop until the main form is closed, and shows exceptions and simple
// message boxes.
#pragma once

#include <windows.h>

#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "form.h"

class TApplication {
public:
    void Initialize();

    // Creates a form of class F, owned by the application, into `reference`;
    // a form whose description makes it visible is shown at once.
    template <class F>
    void CreateForm(F*& reference)
    {
        auto form = std::make_unique<F>();
        reference = form.get();
        forms_.push_back(std::move(form));
        if (!main_form)
            main_form = reference;
        if (reference->visible_at_creation())
            reference->Show();
    }

    // Runs the message loop until the main form is closed.
    void Run();
    void terminate();

    // The system's error box with the exception's message.
    void ShowException(const std::exception& e);

    // A message box with the text, the caption and the given buttons (OK unless
    // said otherwise), above the window that is active; returns the button chosen.
    int message_box(const char* text, const char* caption, UINT flags = MB_OK);

    // One message through the forms' keyboard handling and on to its window.
    void process_message(MSG& msg);

    // Destroys the forms, the last created first.
    void destroy_forms();

    TForm* main_form = nullptr;

private:
    std::string title() const;

    bool terminated_ = false;
    std::vector<std::unique_ptr<TForm>> forms_;
};

extern TApplication* Application;
