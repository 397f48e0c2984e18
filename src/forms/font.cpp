#include "font.h"

#include <cstring>

#include "exception.h"

font_description default_font()
{
    return {.Name = "MS Sans Serif", .Height = -11};
}

font_handle create_font(const font_description& font, const scaler& scale)
{
    LOGFONTA lf{};
    lf.lfHeight = scale(font.Height);
    lf.lfWeight = (font.Style & fsBold) ? FW_BOLD : FW_NORMAL;
    lf.lfItalic = (font.Style & fsItalic) ? TRUE : FALSE;
    lf.lfUnderline = (font.Style & fsUnderline) ? TRUE : FALSE;
    lf.lfStrikeOut = (font.Style & fsStrikeOut) ? TRUE : FALSE;
    lf.lfCharSet = font.Charset;
    lf.lfOutPrecision = OUT_DEFAULT_PRECIS;
    lf.lfClipPrecision = CLIP_DEFAULT_PRECIS;
    lf.lfQuality = DEFAULT_QUALITY;
    lf.lfPitchAndFamily = font.Pitch == fpVariable ? VARIABLE_PITCH
                          : font.Pitch == fpFixed  ? FIXED_PITCH
                                                   : DEFAULT_PITCH;
    std::strncpy(lf.lfFaceName, font.Name, LF_FACESIZE - 1);
    HFONT handle = CreateFontIndirectA(&lf);
    if (!handle)
        throw Exception(std::string("Cannot create the font ") + font.Name);
    return font_handle(handle);
}
