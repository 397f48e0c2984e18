// The description of a font. `height` is the font's Height: negative for a
// character height in pixels at the design resolution. A font without a name
// is the parent's font. Equal descriptions make one font, shared by every
// control that names it.
#pragma once

#include <windows.h>

#include <cstring>

#include "setting_values.h"

namespace forms {

struct font_description {
    const char* name = nullptr;
    int height = 0;
    font_pitch pitch = fpDefault;
    font_style_set style = 0;
    BYTE charset = DEFAULT_CHARSET;
    named_color color = clWindowText;

    bool operator==(const font_description& other) const
    {
        return (name == other.name || (name && other.name && std::strcmp(name, other.name) == 0))
            && height == other.height && pitch == other.pitch && style == other.style
            && charset == other.charset && color == other.color;
    }
};

}  // namespace forms
