// Fonts created for a description's height scaled to the screen, owned by RAII.
#pragma once

#include <windows.h>

#include <memory>
#include <type_traits>

#include "font_description.h"
#include "scaling.h"

namespace forms {

struct font_deleter {
    void operator()(HFONT font) const { DeleteObject(font); }
};
using font_handle = std::unique_ptr<std::remove_pointer_t<HFONT>, font_deleter>;

// The font a form uses when its description names none, at 96 pixels per inch.
font_description default_font();

font_handle create_font(const font_description& font, const scaler& scale);

}  // namespace forms
