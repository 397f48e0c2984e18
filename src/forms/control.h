// TControl: a child window of a form, built from its line of the form's
// description. The form owns it; destroying it destroys its window.
#pragma once

#include <windows.h>

#include <string>

#include "form_description.h"

class TForm;

// What a control takes from its description line and its form, in the
// form's design pixels.
struct control_frame {
    int left, top, width, height;
    bool visible;
    int tab_order;
    HFONT font;          // shared, owned by the form
    color font_color;
    int id;              // the child-window identifier, unique in the form
};

class TControl : public TObject {
public:
    ~TControl() override;
    TControl(const TControl&) = delete;
    TControl& operator=(const TControl&) = delete;

    HWND handle() const { return handle_; }
    TForm& form() const { return form_; }
    bool visible() const;
    bool enabled() const;
    void set_focus();
    color font_color() const { return font_color_; }

    std::string caption() const;  // the window text
    void set_caption(const std::string& text);

    // A WM_COMMAND notification from the control to its form.
    virtual void notify(int /*code*/) {}

protected:
    struct window_class {
        const char* name;
        DWORD style;
        DWORD ex_style;
    };
    TControl(TForm& form, const control_frame& frame, window_class kind, const char* text);

private:
    TForm& form_;
    HWND handle_ = nullptr;
    color font_color_;
};
