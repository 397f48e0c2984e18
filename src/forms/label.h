// TLabel: a line of text. It takes no focus and no clicks: the mouse goes
// through it to the form. Like the labels users of form designers know, it
// draws its text on one line, aligned as asked and cut at its edges, never
// wrapped: a font wider than the design's shows less, not a second line.
#pragma once

#include "control.h"

class TLabel : public TControl {
public:
    template <class F>
    TLabel(TForm& form, const control_frame& frame, const control_description<F>& d)
        : TLabel(form, frame, d.Caption, d.Alignment)
    {
    }

    const alignment Alignment;

    // The form hands its WM_DRAWITEM for this label here.
    void draw(const DRAWITEMSTRUCT& item, color background) const;

private:
    TLabel(TForm& form, const control_frame& frame, const char* caption, alignment how);
};
