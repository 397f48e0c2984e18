#include "failure_box.h"

#include "forms.h"

namespace zelk {

void show_failure(const char* text)
{
    Application->MessageBox(text, "Faluire", MB_OK);
}

}  // namespace zelk
