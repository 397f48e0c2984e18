#include "color.h"

static int system_color_index(color which)
{
    switch (which) {
    case clBtnFace: return COLOR_BTNFACE;
    case clWindow: return COLOR_WINDOW;
    case clWindowText: return COLOR_WINDOWTEXT;
    }
    return COLOR_BTNFACE;
}

COLORREF system_color(color which)
{
    return GetSysColor(system_color_index(which));
}

HBRUSH system_brush(color which)
{
    return GetSysColorBrush(system_color_index(which));
}
