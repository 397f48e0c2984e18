// TControl: a child window of a form, built from its line of the form's
// description. The form owns it; destroying it destroys its window. A control
// knows its parent window, not its form: what it needs of the form comes in
// its frame.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

#include "events.h"
#include "scaling.h"
#include "setting_values.h"

namespace forms {

// The keys a dialog hands to its controls.
enum class dialog_key { enter, escape };

class TControl;

// What a control tells its form of itself.
class control_site {
public:
    // The control got the keyboard focus, however it came: a click, Tab, the program.
    virtual void control_focused(TControl& control) = 0;

protected:
    ~control_site() = default;
};

// What a control takes from its description line and its form; places and
// sizes in the form's design pixels.
struct control_frame {
    std::string_view name;  // the form class's member that holds the control
    int left, top, width, height;
    bool visible;
    int tab_order;
    HFONT font;             // shared, owned by the form
    named_color font_color;
    int id;                 // the child-window identifier, unique in the form
    HWND parent;            // the form's window
    control_site& site;     // the form, told of what happens to the control
    scaler scale;           // the form's design resolution to the screen's
    std::string_view form_name;
};

class TControl : public TObject {
public:
    ~TControl() override;
    TControl(const TControl&) = delete;
    TControl& operator=(const TControl&) = delete;

    HWND handle() const { return handle_; }
    std::string_view name() const { return name_; }
    bool visible() const;
    bool enabled() const;
    void set_focus();
    named_color font_color() const { return font_color_; }

    std::string caption() const;  // the window text
    void set_caption(const std::string& text);

    // What the form hands on to the control it concerns. The form knows no
    // kind of control: each kind answers these for itself, and a kind that
    // needs none of them overrides none.

    // A WM_COMMAND notification from the control to its form.
    virtual void notify(int /*code*/) {}

    // WM_DRAWITEM for the control, on the form's colour; false when the
    // control is not one its owner draws.
    virtual bool draw(const DRAWITEMSTRUCT& /*item*/, named_color /*background*/) const { return false; }

    // The form moves the focus to the control: Tab, Shift+Tab, the form's showing.
    virtual void focus_moved_here() {}

    // Whether the key falls on the control: while it has the focus
    // (`focused`), or else as the form's own control for the key (the
    // default button for Enter, the cancel button for Escape). The control
    // that takes Enter while focused is drawn as the default one.
    virtual bool takes(dialog_key /*key*/, bool /*focused*/) const { return false; }

    // What the key does when it falls on the control (only when visible and enabled).
    virtual void dialog_key_pressed(dialog_key /*key*/) {}

    // Drawn as the control Enter acts on, or not.
    virtual void show_as_default(bool /*as_default*/) {}

protected:
    struct window_class {
        const char* name;
        DWORD style;
        DWORD ex_style;
    };
    TControl(const control_frame& frame, window_class kind, const char* text);

private:
    // The control's window goes through here to its system class's procedure,
    // so that the control sees what the system tells no one else (WM_SETFOCUS).
    static LRESULT CALLBACK window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

    std::string_view name_;
    HWND handle_ = nullptr;
    named_color font_color_;
    control_site& site_;
    WNDPROC system_proc_ = nullptr;
};

}  // namespace forms
