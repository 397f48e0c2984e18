// TForm: a top-level window built from a form description and scaled from the
// description's design resolution to the screen's. It owns its controls and
// the fonts they share; a form kept above another form (its owner) has no
// taskbar button of its own.
//
// A form is shown with Show or, as a dialog, with ShowModal, which runs until
// ModalResult is set and then hides the form; it is never destroyed by closing.
// What it needs of the application (the main form, the message loop, the
// error box) it asks of the form_host it was made with.
//
// Its control members are control_slots, made with `{this}`: they enlist in
// the form's roll, and build() refuses the form, before it makes any window,
// while one of them is bound by no line of its description.
#pragma once

#include <windows.h>

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "control.h"
#include "control_slot.h"
#include "events.h"
#include "font.h"
#include "form_description.h"
#include "form_host.h"
#include "scaling.h"
#include "setting_values.h"

namespace forms {

class window_disabler;

constexpr int mrNone = 0;
constexpr int mrOk = 1;
constexpr int mrCancel = 2;

class TForm : public TObject, protected slot_roll, private control_site {
public:
    // A form of the application `owner`, kept above its main form once there is one.
    explicit TForm(form_host& owner);
    // A form kept above `owner`, of the same application.
    explicit TForm(TForm& owner);
    ~TForm() override;
    TForm(const TForm&) = delete;
    TForm& operator=(const TForm&) = delete;

    HWND handle() const { return handle_; }
    const std::string& name() const { return name_; }
    bool visible() const;
    bool visible_at_creation() const { return visible_at_creation_; }
    const scaler& scale() const { return scale_; }

    // The controls, in creation order, which is tab order.
    const std::vector<std::unique_ptr<TControl>>& controls() const { return controls_; }

    // Setting it while the form is shown modally ends the modal showing.
    int ModalResult = mrNone;

    void Show();
    void Hide();
    void Close();  // as the close box: a modal form ends with mrCancel
    int ShowModal();

    bound_notify_handler OnDblClick;
    bound_mouse_handler OnMouseUp;

    // The form whose window this is, or null.
    static TForm* from_handle(HWND window);

    // Tab, Enter and Escape the way dialog users expect; true when taken.
    bool handle_dialog_key(const MSG& msg);

protected:
    // Builds the window and its controls from the description, sets each
    // control's member and binds the handlers to `self`. A form class calls it
    // first thing in its constructor, once its members exist.
    template <class F>
    void build(F* self, const form_description<F>& d);

private:
    static constexpr int first_control_id = 100;

    struct bound_slot {
        const control_slot_base* slot;
        std::string_view name;  // of the member, as its line names it
    };
    void check_slots(const std::vector<bound_slot>& lines);
    control_frame frame_for(std::string_view name, const control_layout& layout, int index);
    void create_window(const char* caption, int client_width, int client_height, form_border_style border,
                       border_icon_set icons, const char* icon);
    static std::vector<std::size_t> creation_order(const std::vector<int>& tab_orders);
    HFONT shared_font(const font_description& font);
    void keep(std::unique_ptr<TControl> control);

    static ATOM window_class();
    static LRESULT CALLBACK window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
    LRESULT handle_message(UINT message, WPARAM wparam, LPARAM lparam);
    void mouse_up(TMouseButton button, WPARAM keys, LPARAM position);
    void on_close();
    void place();
    void focus_first_control();
    void focus_control(HWND control);
    TControl* control_of(HWND window) const;
    void mark_default_for_focus(HWND focus);
    void control_focused(TControl& control) override;

    form_host& host_;
    TForm* owner_;
    HWND handle_ = nullptr;
    std::string name_;
    scaler scale_{96, 96};
    form_position position_ = poDesigned;
    named_color color_ = clBtnFace;
    named_color font_color_ = clWindowText;
    bool visible_at_creation_ = false;
    bool placed_ = false;
    bool modal_ = false;
    bool destroying_ = false;
    bool double_click_pending_ = false;
    HWND saved_focus_ = nullptr;
    font_handle font_;
    std::vector<std::pair<font_description, font_handle>> control_fonts_;  // one per distinct description
    std::vector<std::unique_ptr<TControl>> controls_;  // in creation order, which is tab order
    TControl* default_control_ = nullptr;  // the last control that takes Enter as the form's
    TControl* cancel_control_ = nullptr;   // the same for Escape
    std::unique_ptr<window_disabler> disabled_windows_;
};

template <class F>
void TForm::build(F* self, const form_description<F>& d)
{
    name_ = d.name;
    std::vector<bound_slot> lines;
    for (const auto& line : d.controls)
        lines.push_back({&line.slot(*self), line.name});
    check_slots(lines);

    scale_ = {d.pixels_per_inch, screen_pixels_per_inch()};
    position_ = d.position;
    color_ = d.color;
    visible_at_creation_ = d.visible;
    font_color_ = d.font.name ? d.font.color : clWindowText;
    font_ = d.font.name ? create_font(d.font, scale_) : create_font(default_font(), scaler{96, scale_.screen_ppi});
    create_window(d.caption, d.client_width, d.client_height, d.border_style, d.border_icons, d.icon);

    std::vector<int> tab_orders;
    for (const auto& line : d.controls)
        tab_orders.push_back(line.layout.tab_order);
    for (std::size_t i : creation_order(tab_orders)) {
        const control_line<F>& line = d.controls[i];
        keep(line.create(*self, frame_for(line.name, line.layout, static_cast<int>(i))));
    }

    OnDblClick = bind_handler(self, d.on_dbl_click);
    OnMouseUp = bind_handler(self, d.on_mouse_up);
}

}  // namespace forms
