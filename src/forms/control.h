// TControl: a child window of a form, built from its line of the form's
// description. The form owns it; destroying it destroys its window.
#pragma once

#include <windows.h>

#include <string>

#include "component.h"
#include "font.h"
#include "form_description.h"

class TForm;

// What the form hands every control it builds.
struct ControlContext {
    Scaler scale;
    HFONT form_font;
    int id;  // the child-window identifier, unique in the form
};

class TControl : public TComponent {
public:
    ~TControl() override;

    HWND Handle() const { return handle_; }
    TForm* Form() const { return form_; }
    int Id() const { return id_; }
    int TabOrder() const { return tab_order_; }
    bool Visible() const;
    bool Enabled() const;
    void SetFocus();
    TColor FontColor() const { return font_color_; }

    std::string Caption() const;  // the window text
    void SetCaption(const std::string& text);

    // A WM_COMMAND notification from the control to its form.
    virtual void Notify(int /*code*/) {}

protected:
    struct WindowClass {
        const char* name;
        DWORD style;
        DWORD ex_style;
    };
    TControl(TForm* form, const ControlDescription& d, const ControlContext& context,
             WindowClass window_class, const char* text);

private:
    TForm* form_;
    HWND handle_ = nullptr;
    int id_;
    int tab_order_;
    FontHandle own_font_;  // only when the description gives the control a font of its own
    TColor font_color_;
};
