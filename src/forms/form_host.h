// form_host: what a form needs of the application that runs it. The form is
// handed it at construction (directly, or through its owner form) instead of
// reaching for an application object; TApplication is one.
#pragma once

#include <windows.h>

#include <exception>

namespace forms {

class TForm;

class form_host {
public:
    // The form that other forms are kept above and centred over, or null.
    virtual TForm* main_form() const = 0;
    // The main form was closed: the application ends.
    virtual void terminate() = 0;
    // One message of a modal form's loop, as the application's loop takes it.
    virtual void process_message(MSG& msg) = 0;
    // An error that left an event handler: shown, and the program goes on.
    virtual void ShowException(const std::exception& e) = 0;

protected:
    ~form_host() = default;
};

}  // namespace forms
