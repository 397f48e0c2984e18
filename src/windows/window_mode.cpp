#include "window_mode.h"

#include "about.h"
#include "forms.h"
#include "main.h"

namespace zelk {

// The form variables live with the code that fills and clears them.
Tmain* main = nullptr;
Tabout* about = nullptr;

void run_window_mode()
{
    try {
        Application->Initialize();
        Application->CreateForm(main);  // the first form: the main form, shown at once
        Application->CreateForm(about);
        Application->Run();
    } catch (const Exception& e) {
        Application->ShowException(e);
    }
    // The forms end with window mode, before the entry releases the port library.
    Application->destroy_forms();
    main = nullptr;
    about = nullptr;
}

}  // namespace zelk
