#include "failure_box.h"

#include <windows.h>

namespace zelk {

void show_failure(const char* text)
{
    MessageBoxA(GetActiveWindow(), text, "Faluire", MB_OK);
}

}  // namespace zelk
