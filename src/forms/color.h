// The colours a description can name, mapped to the system's.
#pragma once

#include <windows.h>

#include "form_description.h"

COLORREF system_color(color which);
HBRUSH system_brush(color which);  // shared by the system: never deleted
