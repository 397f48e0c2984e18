// TForm: a top-level window built from a form description and scaled from the
// description's design resolution to the screen's. It owns its controls; a
// form created with another form as owner is also owned by it as a window
// (kept above it, no taskbar button of its own).
//
// A form is shown with Show or, as a dialog, with ShowModal, which runs until
// ModalResult is set and then hides the form; it is never destroyed by closing.
#pragma once

#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "component.h"
#include "exception.h"
#include "font.h"
#include "form_description.h"

class TControl;
class TButton;
class WindowDisabler;

constexpr int mrNone = 0;
constexpr int mrOk = 1;
constexpr int mrCancel = 2;

class TForm : public TComponent {
public:
    TForm(TComponent* owner, const FormDescription& d);
    ~TForm() override;

    HWND Handle() const { return handle_; }
    bool Visible() const;
    bool VisibleAtCreation() const { return visible_at_creation_; }
    TColor FontColor() const { return font_color_; }
    int ScreenPixelsPerInch() const { return scale_.screen_ppi; }

    // Setting it while the form is shown modally ends the modal showing.
    int ModalResult = mrNone;

    void Show();
    void Hide();
    void Close();  // as the close box: a modal form ends with mrCancel
    int ShowModal();

    TNotifyEvent OnDblClick;
    TMouseEvent OnMouseUp;

    const std::vector<TControl*>& Controls() const { return controls_; }

    // The control of this name and class; a missing one is an error of the
    // form's description.
    template <class C>
    C* Control(const std::string& name) const
    {
        C* control = dynamic_cast<C*>(FindComponent(name));
        if (!control)
            throw Exception("The form " + Name() + " has no control " + name);
        return control;
    }

    // The form whose window this is, or null.
    static TForm* FromHandle(HWND window);

    // Tab, Enter and Escape the way dialog users expect; true when taken.
    bool HandleDialogKey(const MSG& msg);

private:
    static ATOM window_class();
    static LRESULT CALLBACK window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
    LRESULT handle_message(UINT message, WPARAM wparam, LPARAM lparam);
    void build_controls(const FormDescription& d);
    void mouse_up(TMouseButton button, WPARAM keys, LPARAM position);
    void on_close();
    void place();
    void focus_first_control();
    void focus_control(HWND control);
    TControl* control_of(HWND window) const;
    void mark_default_for_focus(HWND focus);

    HWND handle_ = nullptr;
    Scaler scale_;
    TPosition position_;
    TColor color_;
    TColor font_color_;
    bool visible_at_creation_;
    bool placed_ = false;
    bool modal_ = false;
    bool destroying_ = false;
    bool double_click_pending_ = false;
    HWND saved_focus_ = nullptr;
    FontHandle font_;
    std::vector<TControl*> controls_;  // in tab order; owned as components
    TButton* default_button_ = nullptr;
    TButton* cancel_button_ = nullptr;
    std::unique_ptr<WindowDisabler> disabled_windows_;
};
