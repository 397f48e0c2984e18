// Fonts created for a description's height scaled to the screen, owned by RAII.
#pragma once

#include <windows.h>

#include <memory>
#include <type_traits>

#include "form_description.h"
#include "scaling.h"

struct FontDeleter {
    void operator()(HFONT font) const { DeleteObject(font); }
};
using FontHandle = std::unique_ptr<std::remove_pointer_t<HFONT>, FontDeleter>;

// The font a form uses when its description names none.
FontDescription default_font();

FontHandle create_font(const FontDescription& font, const Scaler& scale);
