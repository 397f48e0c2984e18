// TLabel: a line of text. It takes no focus and no clicks: the mouse goes
// through it to the form. Like the labels users of form designers know, it
// draws its text on one line, aligned as asked and cut at its edges, never
// wrapped: a font wider than the design's shows less, not a second line.
#pragma once

#include <memory>

#include "control.h"
#include "control_line.h"

namespace forms {

class TLabel : public TControl {
public:
    TLabel(const control_frame& frame, const char* caption, text_alignment alignment);

    const text_alignment alignment;

    // Drawn by its owner: one line, aligned, cut at its edges.
    bool draw(const DRAWITEMSTRUCT& item, named_color background) const override;
};

// The description of a label: no tab order, no handler.
template <auto bound>
    requires control_member<bound, TLabel>
struct label {
    static constexpr auto member = bound;
    const char* caption = "";
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
    bool visible = true;
    font_description font = {};
    text_alignment alignment = taLeftJustify;
};

template <auto member, class F>
std::unique_ptr<TLabel> create_control(const label<member>& line, const control_frame& frame, F& /*form*/)
{
    return std::make_unique<TLabel>(frame, line.caption, line.alignment);
}

}  // namespace forms
