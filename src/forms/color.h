// The colours a description can name, mapped to the system's.
#pragma once

#include <windows.h>

#include "setting_values.h"

namespace forms {

COLORREF system_color(named_color which);
HBRUSH system_brush(named_color which);  // shared by the system: never deleted

}  // namespace forms
