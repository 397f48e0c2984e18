#include "failure_box.h"

#include <windows.h>

namespace zelk {

void show_failure(const char* text)
{
    // Owned by the active window, as the application object's message boxes
    // are: the main window when a press fails in window mode, none before.
    MessageBoxA(GetActiveWindow(), text, "Faluire", MB_OK);
}

}  // namespace zelk
