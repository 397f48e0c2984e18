#include "window_mode.h"

#include "about.h"
#include "application.h"
#include "exception.h"
#include "main.h"

namespace zelk {

// The form variables live with the code that fills and clears them.
Tmain* main = nullptr;
Tabout* about = nullptr;

void run_window_mode()
{
    try {
        forms::Application->Initialize();
        forms::Application->CreateForm(main);  // the first form: the main form, shown at once
        forms::Application->CreateForm(about);
        forms::Application->Run();
    } catch (const forms::Exception& e) {
        forms::Application->ShowException(e);
    }
    // The forms end with window mode, before the entry releases the port library.
    forms::Application->destroy_forms();
    main = nullptr;
    about = nullptr;
}

}  // namespace zelk
