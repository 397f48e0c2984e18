// Scaling from a form's design resolution to the screen's.
#pragma once

#include <windows.h>

namespace forms {

// The screen's logical resolution in pixels per inch. The program declares
// itself DPI aware, so this is the real one and our scaling is the only one.
int screen_pixels_per_inch();

struct scaler {
    int design_ppi;
    int screen_ppi;

    int operator()(int design_pixels) const { return MulDiv(design_pixels, screen_ppi, design_ppi); }
};

}  // namespace forms
