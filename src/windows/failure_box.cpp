#include "failure_box.h"

#include "forms.h"

namespace zelk {

void show_failure(const char* text)
{
    Application->message_box(text, "Faluire", MB_OK);
}

}  // namespace zelk
