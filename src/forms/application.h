// TApplication: the application object. It creates the program's forms (the
// first becomes the main form) and owns them, runs the message loop until the
// main form is closed, and shows exceptions and simple message boxes. It is
// the form_host of the forms it creates; the forms know it only as that.
#pragma once

#include <windows.h>

#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "form.h"
#include "form_host.h"

namespace forms {

class TApplication : public form_host {
public:
    void Initialize();

    // Creates a form of class F, owned by the application and made with it
    // as its owner (F(form_host&)), into `reference`; a form whose
    // description makes it visible is shown at once.
    template <class F>
    void CreateForm(F*& reference)
    {
        auto form = std::make_unique<F>(static_cast<form_host&>(*this));
        reference = form.get();
        forms_.push_back(std::move(form));
        if (!main_form_)
            main_form_ = reference;
        if (reference->visible_at_creation())
            reference->Show();
    }

    // Runs the message loop until the main form is closed.
    void Run();
    void terminate() override;

    // The system's error box with the exception's message.
    void ShowException(const std::exception& e) override;

    // A message box with the text, the caption and the given buttons (OK unless
    // said otherwise), above the window that is active; returns the button chosen.
    int message_box(const char* text, const char* caption, UINT flags = MB_OK);

    // One message through the forms' keyboard handling and on to its window.
    void process_message(MSG& msg) override;

    // Destroys the forms, the last created first.
    void destroy_forms();

    TForm* main_form() const override { return main_form_; }

private:
    std::string title() const;

    TForm* main_form_ = nullptr;
    bool terminated_ = false;
    std::vector<std::unique_ptr<TForm>> forms_;
};

// The program's application object.
extern TApplication* Application;

}  // namespace forms
