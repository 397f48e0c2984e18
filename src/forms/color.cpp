/*
 * Turns a named colour into a system colour index and asks the system for its current value or
 * brush; an unlisted value falls back to the button face.
 */
#include "color.h"

namespace forms {

static int system_color_index(named_color which)
{
    switch (which) {
    case clBtnFace: return COLOR_BTNFACE;
    case clWindow: return COLOR_WINDOW;
    case clWindowText: return COLOR_WINDOWTEXT;
    }
    return COLOR_BTNFACE;
}

COLORREF system_color(named_color which)
{
    return GetSysColor(system_color_index(which));
}

HBRUSH system_brush(named_color which)
{
    return GetSysColorBrush(system_color_index(which));
}

}  // namespace forms
