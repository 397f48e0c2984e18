// The colours a description can name, mapped to the system's.
#pragma once

#include <windows.h>

#include "form_description.h"

COLORREF system_color(TColor color);
HBRUSH system_brush(TColor color);  // shared by the system: never deleted
