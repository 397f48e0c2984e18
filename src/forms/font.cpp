/*
 * Fills a LOGFONTA from a description, with the height scaled to the screen, and wraps the new
 * font in a handle that deletes it. A failure throws, so callers get no null font.
 */
#include "font.h"

#include <cstring>
#include <string>

#include "exception.h"

namespace forms {

font_description default_font()
{
    // At 96 pixels per inch, 11 pixels are 11 * 72 / 96 = 8.25 points.
    return {.name = "MS Sans Serif", .height = -11};
}

font_handle create_font(const font_description& font, const scaler& scale)
{
    LOGFONTA lf{};
    lf.lfHeight = scale(font.height);
    lf.lfWeight = (font.style & fsBold) ? FW_BOLD : FW_NORMAL;
    lf.lfItalic = (font.style & fsItalic) ? TRUE : FALSE;
    lf.lfUnderline = (font.style & fsUnderline) ? TRUE : FALSE;
    lf.lfStrikeOut = (font.style & fsStrikeOut) ? TRUE : FALSE;
    lf.lfCharSet = font.charset;
    lf.lfOutPrecision = OUT_DEFAULT_PRECIS;
    lf.lfClipPrecision = CLIP_DEFAULT_PRECIS;
    lf.lfQuality = DEFAULT_QUALITY;
    lf.lfPitchAndFamily = font.pitch == fpVariable ? VARIABLE_PITCH
                          : font.pitch == fpFixed  ? FIXED_PITCH
                                                   : DEFAULT_PITCH;
    // Copies at most 31 characters and cuts longer names; the zeroed structure supplies the
    // terminator that strncpy then leaves out.
    std::strncpy(lf.lfFaceName, font.name, LF_FACESIZE - 1);
    HFONT handle = CreateFontIndirectA(&lf);
    if (!handle)
        throw Exception(std::string("Cannot create the font ") + font.name);
    return font_handle(handle);
}

}  // namespace forms
