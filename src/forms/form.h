// TForm: a top-level window built from a form description and scaled from the
// description's design resolution to the screen's. It owns its controls and
// the fonts they share; a form kept above another form (its owner) has no
// taskbar button of its own.
//
// A form is shown with Show or, as a dialog, with ShowModal, which runs until
// ModalResult is set and then hides the form; it is never destroyed by closing.
#pragma once

#include <windows.h>

#include <memory>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

#include "button.h"
#include "control.h"
#include "edit.h"
#include "font.h"
#include "form_description.h"
#include "label.h"
#include "scaling.h"

class window_disabler;

constexpr int mrNone = 0;
constexpr int mrOk = 1;
constexpr int mrCancel = 2;

class TForm : public TObject {
public:
    // `owner`: the form this one is kept above; none: the application's main
    // form, once there is one.
    explicit TForm(TForm* owner = nullptr);
    ~TForm() override;
    TForm(const TForm&) = delete;
    TForm& operator=(const TForm&) = delete;

    HWND handle() const { return handle_; }
    const std::string& name() const { return name_; }
    bool visible() const;
    bool visible_at_creation() const { return visible_at_creation_; }
    const scaler& scale() const { return scale_; }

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

    template <class F>
    void add_control(F* self, const control_description<F>& d, int index);
    void create_window(const char* caption, int client_width, int client_height, form_border_style border,
                       border_icons icons, const char* icon);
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

    TForm* owner_;
    HWND handle_ = nullptr;
    std::string name_;
    scaler scale_{96, 96};
    form_position position_ = poDesigned;
    color color_ = clBtnFace;
    color font_color_ = clWindowText;
    bool visible_at_creation_ = false;
    bool placed_ = false;
    bool modal_ = false;
    bool destroying_ = false;
    bool double_click_pending_ = false;
    HWND saved_focus_ = nullptr;
    font_handle font_;
    std::vector<std::pair<font_description, font_handle>> control_fonts_;  // one per distinct description
    std::vector<std::unique_ptr<TControl>> controls_;  // in creation order, which is tab order
    TButton* default_button_ = nullptr;
    TButton* cancel_button_ = nullptr;
    std::unique_ptr<window_disabler> disabled_windows_;
};

template <class F>
void TForm::build(F* self, const form_description<F>& d)
{
    name_ = d.Name;
    scale_ = {d.PixelsPerInch, screen_pixels_per_inch()};
    position_ = d.Position;
    color_ = d.Color;
    visible_at_creation_ = d.Visible;
    font_color_ = d.Font.Name ? d.Font.Color : clWindowText;
    font_ = d.Font.Name ? create_font(d.Font, scale_) : create_font(default_font(), scaler{96, scale_.screen_ppi});
    create_window(d.Caption, d.ClientWidth, d.ClientHeight, d.BorderStyle, d.BorderIcons, d.Icon);

    std::vector<int> tab_orders;
    for (const auto& control : d.Controls)
        tab_orders.push_back(control.TabOrder);
    for (std::size_t i : creation_order(tab_orders))
        add_control(self, d.Controls[i], static_cast<int>(i));

    OnDblClick = bind_handler(self, d.OnDblClick);
    OnMouseUp = bind_handler(self, d.OnMouseUp);
}

template <class F>
void TForm::add_control(F* self, const control_description<F>& d, int index)
{
    const bool own_font = d.Font.Name != nullptr;
    const control_frame frame{d.Left,     d.Top,
                              d.Width,    d.Height,
                              d.Visible,  d.TabOrder,
                              own_font ? shared_font(d.Font) : font_.get(),
                              own_font ? d.Font.Color : font_color_,
                              first_control_id + index};
    std::visit(
        [&](auto member) {
            using control_class = std::remove_pointer_t<std::remove_reference_t<decltype(self->*member)>>;
            auto control = std::make_unique<control_class>(*this, frame, d);
            if constexpr (std::is_same_v<control_class, TButton>)
                control->OnClick = bind_handler(self, d.OnClick);
            self->*member = control.get();
            keep(std::move(control));
        },
        d.Member);
}
