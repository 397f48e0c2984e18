#include "color.h"

static int system_color_index(TColor color)
{
    switch (color) {
    case clBtnFace: return COLOR_BTNFACE;
    case clWindow: return COLOR_WINDOW;
    case clWindowText: return COLOR_WINDOWTEXT;
    }
    return COLOR_BTNFACE;
}

COLORREF system_color(TColor color)
{
    return GetSysColor(system_color_index(color));
}

HBRUSH system_brush(TColor color)
{
    return GetSysColorBrush(system_color_index(color));
}
