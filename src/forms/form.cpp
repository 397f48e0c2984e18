/*
 * Runs a form's window from creation to destruction and routes its messages. check_slots() matches
 * the description's lines with the form's slots, frame_for() gathers what a control is built from,
 * and keep() takes the finished control and notes whether it answers Enter or Escape. Once the
 * window exists, window_proc() finds the form through the window's user data, and handle_message()
 * passes notifications and drawing to the controls and mouse events to the form's handlers.
 * handle_ is set at WM_NCCREATE and cleared at WM_NCDESTROY, so it is null whenever there is no
 * window.
 */
#include "form.h"

#include <algorithm>
#include <climits>
#include <string>
#include <tuple>

#include "color.h"
#include "exception.h"
#include "window_disabler.h"

namespace forms {
namespace {

struct window_frame {
    DWORD style;
    DWORD ex_style;
};

window_frame frame_of(form_border_style border, border_icon_set icons)
{
    DWORD system_menu = (icons & biSystemMenu) ? WS_SYSMENU : 0;
    // The system shows these boxes only beside a system menu, so biMinimize without biSystemMenu
    // yields no box.
    DWORD boxes = system_menu ? (((icons & biMinimize) ? WS_MINIMIZEBOX : 0) |
                                 ((icons & biMaximize) ? WS_MAXIMIZEBOX : 0))
                              : 0;
    switch (border) {
    case bsNone: return {WS_POPUP, 0};
    case bsSingle: return {WS_OVERLAPPED | WS_CAPTION | system_menu | boxes, 0};
    case bsSizeable: return {WS_OVERLAPPED | WS_CAPTION | WS_THICKFRAME | system_menu | boxes, 0};
    case bsDialog: return {WS_POPUP | WS_CAPTION | system_menu, WS_EX_DLGMODALFRAME};
    }
    return {WS_OVERLAPPED | WS_CAPTION, 0};
}

void set_icon(HWND window, const char* name)
{
    HINSTANCE instance = GetModuleHandleA(nullptr);
    for (auto [which, cx, cy] : {std::tuple{ICON_BIG, SM_CXICON, SM_CYICON},
                                  std::tuple{ICON_SMALL, SM_CXSMICON, SM_CYSMICON}}) {
        // Shared icons belong to the module and are never destroyed by us.
        HANDLE icon = LoadImageA(instance, name, IMAGE_ICON, GetSystemMetrics(cx),
                                 GetSystemMetrics(cy), LR_SHARED);
        // An icon that cannot be loaded is skipped, and the window keeps what it had for that
        // size.
        if (icon)
            SendMessageA(window, WM_SETICON, which, reinterpret_cast<LPARAM>(icon));
    }
}

}  // namespace

ATOM TForm::window_class()
{
    // A static local registers the class on first use and keeps the atom, as a second registration
    // under the same name would fail. The class has no background brush; WM_ERASEBKGND paints
    // instead.
    static const ATOM atom = [] {
        WNDCLASSEXA wc{};
        wc.cbSize = sizeof wc;
        wc.style = CS_DBLCLKS;  // the form's OnDblClick
        wc.lpfnWndProc = window_proc;
        wc.hInstance = GetModuleHandleA(nullptr);
        wc.hCursor = LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_ARROW));
        wc.lpszClassName = "zelk_forms.TForm";
        return RegisterClassExA(&wc);
    }();
    return atom;
}

TForm::TForm(form_host& owner) : host_(owner), owner_(nullptr) {}

TForm::TForm(TForm& owner) : host_(owner.host_), owner_(&owner) {}

TForm::~TForm()
{
    destroying_ = true;  // no events into a form that is half gone
    disabled_windows_.reset();
    // The controls go while their parent window still exists. DestroyWindow then comes back
    // through WM_NCDESTROY, which clears handle_.
    while (!controls_.empty())
        controls_.pop_back();  // the last created first
    if (handle_)
        DestroyWindow(handle_);
}

void TForm::create_window(const char* caption, int client_width, int client_height, form_border_style border,
                          border_icon_set icons, const char* icon)
{
    window_frame frame = frame_of(border, icons);
    frame.style |= WS_CLIPCHILDREN;
    RECT bounds{0, 0, scale_(client_width), scale_(client_height)};
    // The size given is that of the client area. This call grows the rectangle outwards by the
    // border and caption, which makes left and top negative, so the outer size is right - left by
    // bottom - top.
    AdjustWindowRectEx(&bounds, frame.style, FALSE, frame.ex_style);
    // The system keeps an owned window above its owner. A form without an owner goes above the
    // main form, if there is one.
    TForm* above = owner_ ? owner_ : host_.main_form();
    // The window procedure learns its form from the last argument, at WM_NCCREATE.
    CreateWindowExA(frame.ex_style, MAKEINTATOM(window_class()), caption, frame.style, CW_USEDEFAULT,
                    CW_USEDEFAULT, bounds.right - bounds.left, bounds.bottom - bounds.top,
                    above ? above->handle() : nullptr, nullptr, GetModuleHandleA(nullptr), this);
    // handle_ was set by the window procedure, not from the return value. If creation fails after
    // WM_NCCREATE, WM_NCDESTROY has cleared it again, so this test covers both cases.
    if (!handle_)
        throw Exception("Cannot create the form " + name_);
    if (icon)
        set_icon(handle_, icon);
}

// Every slot of the roll bound by a line, every line's slot of this form's
// roll; the roll takes no slot after this.
void TForm::check_slots(const std::vector<bound_slot>& lines)
{
    close_roll();
    const slot_roll* roll = this;
    for (const auto& line : lines)
        if (line.slot->form() != roll)
            throw Exception("The control member " + std::string(line.name) + " of the form " + name_ +
                            " was made for another form");

    const auto& slots = enlisted();
    // Slots are matched by address. An empty name means that no line binds the slot.
    auto bound_name = [&](std::size_t i) -> std::string_view {
        for (const auto& line : lines)
            if (line.slot == slots[i])
                return line.name;
        return {};
    };
    std::string missing;
    int count = 0;
    // Gathers all unbound slots before throwing, so one message lists them together. With three
    // slots of which the second is unbound, it reads "declared after" the first one's name and
    // "control member 2 of 3".
    for (std::size_t i = 0; i < slots.size(); ++i) {
        if (!bound_name(i).empty())
            continue;
        // Its name is nowhere to be had: its nearest described neighbour shows where it is.
        std::string where;
        // The test comes before the decrement, so the unsigned index stops at zero without
        // wrapping: for i = 2 it tries 1, then 0.
        for (std::size_t k = i; k-- > 0 && where.empty();)
            if (std::string_view name = bound_name(k); !name.empty())
                where = " declared after " + std::string(name);
        // Looks forward only when no earlier slot is bound.
        for (std::size_t k = i + 1; k < slots.size() && where.empty(); ++k)
            if (std::string_view name = bound_name(k); !name.empty())
                where = " declared before " + std::string(name);
        missing += std::string(count++ ? "; " : "") + "the " + std::string(slots[i]->kind()) + where +
                   " (control member " + std::to_string(i + 1) + " of " + std::to_string(slots.size()) + ")";
    }
    if (count)
        throw Exception("The form " + name_ + (count == 1 ? " has a control member" : " has control members") +
                        " that no line of its description binds: " + missing);
}

// Creation order is the windows' z-order, which keyboard navigation follows:
// controls with a tab order first, by it; the others after them.
std::vector<std::size_t> TForm::creation_order(const std::vector<int>& tab_orders)
{
    std::vector<std::size_t> order(tab_orders.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    // INT_MAX puts controls without a tab stop last, and the stable sort keeps table order among
    // equals: tab orders 2, no_tab_stop, 0 give the order 2, 0, 1.
    auto rank = [&](std::size_t i) { return tab_orders[i] == no_tab_stop ? INT_MAX : tab_orders[i]; };
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return rank(a) < rank(b); });
    return order;
}

control_frame TForm::frame_for(std::string_view name, const control_layout& layout, int index)
{
    // The colour goes with the font: a line whose font has no name gets the form's colour too,
    // whatever colour it states.
    const bool own_font = layout.font.name != nullptr;
    return {.name = name,
            .left = layout.left,
            .top = layout.top,
            .width = layout.width,
            .height = layout.height,
            .visible = layout.visible,
            .tab_order = layout.tab_order,
            .font = own_font ? shared_font(layout.font) : font_.get(),
            .font_color = own_font ? layout.font.color : font_color_,
            .id = first_control_id + index,
            .parent = handle_,
            .site = *this,
            .scale = scale_,
            .form_name = name_};
}

HFONT TForm::shared_font(const font_description& font)
{
    // Equality includes the colour, so descriptions that differ in colour alone make two fonts.
    // The form owns them; controls get the bare handle.
    for (const auto& [description, handle] : control_fonts_)
        if (description == font)
            return handle.get();
    control_fonts_.emplace_back(font, create_font(font, scale_));
    return control_fonts_.back().second.get();
}

void TForm::keep(std::unique_ptr<TControl> control)
{
    // Asked as if unfocused, so a control answers for its standing role and not for the focus. If
    // several claim a key, the last one kept wins. This must precede the move below, which empties
    // the pointer.
    if (control->takes(dialog_key::enter, false))
        default_control_ = control.get();
    if (control->takes(dialog_key::escape, false))
        cancel_control_ = control.get();
    controls_.push_back(std::move(control));
}

TForm* TForm::from_handle(HWND window)
{
    // The class check comes first because another class's user data would not be a TForm. The
    // result can still be null once WM_NCDESTROY has cleared the data.
    if (!window || GetClassLongPtrA(window, GCW_ATOM) != window_class())
        return nullptr;
    return reinterpret_cast<TForm*>(GetWindowLongPtrA(window, GWLP_USERDATA));
}

TControl* TForm::control_of(HWND window) const
{
    // Matches the control's own window alone; a window nested inside a control finds nothing.
    for (const auto& c : controls_)
        if (c->handle() == window)
            return c.get();
    return nullptr;
}

bool TForm::visible() const
{
    return handle_ && IsWindowVisible(handle_);
}

LRESULT CALLBACK TForm::window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    if (message == WM_NCCREATE) {
        auto* creating = static_cast<TForm*>(reinterpret_cast<CREATESTRUCTA*>(lparam)->lpCreateParams);
        // Set here so that messages sent while CreateWindowExA is still running already find a
        // valid handle.
        creating->handle_ = window;
        SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(creating));
    }
    auto* form = reinterpret_cast<TForm*>(GetWindowLongPtrA(window, GWLP_USERDATA));
    // Some messages come before WM_NCCREATE, such as WM_GETMINMAXINFO, or after the data is
    // cleared, and have no form to go to.
    if (!form)
        return DefWindowProcA(window, message, wparam, lparam);
    // An error in an event handler is shown and the program goes on, as the
    // error cannot travel back through the system's message dispatch.
    try {
        return form->handle_message(message, wparam, lparam);
    } catch (const std::exception& e) {
        form->host_.ShowException(e);
    }
    return 0;
}

LRESULT TForm::handle_message(UINT message, WPARAM wparam, LPARAM lparam)
{
    switch (message) {
    case WM_COMMAND:
        // Menus and accelerators send a null window here and are ignored.
        if (lparam && !destroying_)
            if (TControl* control = control_of(reinterpret_cast<HWND>(lparam)))
                control->notify(HIWORD(wparam));
        return 0;
    case WM_DRAWITEM: {
        const auto& item = *reinterpret_cast<const DRAWITEMSTRUCT*>(lparam);
        if (TControl* control = control_of(item.hwndItem); control && control->draw(item, color_))
            return TRUE;
        break;
    }
    case WM_ERASEBKGND: {
        RECT client;
        GetClientRect(handle_, &client);
        // Returning 1 tells the system that the background is done. WS_CLIPCHILDREN keeps this
        // fill off the controls, which would otherwise flicker.
        FillRect(reinterpret_cast<HDC>(wparam), &client, system_brush(color_));
        return 1;
    }
    case WM_ACTIVATE:
        // Keep the keyboard focus on the control that had it, as dialogs do.
        if (LOWORD(wparam) == WA_INACTIVE) {
            HWND focus = GetFocus();
            if (focus && IsChild(handle_, focus))
                saved_focus_ = focus;
        } else if (!IsIconic(handle_)) {
            // The saved control may have been destroyed or hidden while the form was inactive; the
            // first control then gets the focus.
            if (saved_focus_ && IsWindow(saved_focus_) && IsChild(handle_, saved_focus_) &&
                IsWindowVisible(saved_focus_))
                ::SetFocus(saved_focus_);
            else
                focus_first_control();
        }
        return 0;
    case WM_CLOSE:
        // Returns without the default handling, which would destroy the window at once.
        on_close();
        return 0;
    case WM_LBUTTONDBLCLK:
        // Reported at the second press, before its release.
        double_click_pending_ = true;
        if (OnDblClick && !destroying_)
            OnDblClick(this);
        return 0;
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN:
        // A plain press: the release of a double-click may never have come
        // here (a dialog opened by the double-click took it).
        double_click_pending_ = false;
        break;
    case WM_RBUTTONDBLCLK:
    case WM_MBUTTONDBLCLK:
        // Marks the release that follows, so that mouse_up() adds ssDouble. The handled message
        // goes no further.
        double_click_pending_ = true;
        return 0;
    case WM_LBUTTONUP: mouse_up(mbLeft, wparam, lparam); return 0;
    case WM_RBUTTONUP: mouse_up(mbRight, wparam, lparam); break;  // the context menu still follows
    case WM_MBUTTONUP: mouse_up(mbMiddle, wparam, lparam); return 0;
    case WM_NCDESTROY:
        SetWindowLongPtrA(handle_, GWLP_USERDATA, 0);
        // Keeps the destructor from destroying the window a second time.
        handle_ = nullptr;
        return 0;
    }
    return DefWindowProcA(handle_, message, wparam, lparam);
}

void TForm::mouse_up(TMouseButton button, WPARAM keys, LPARAM position)
{
    TShiftState shift;
    if (keys & MK_SHIFT)
        shift << ssShift;
    if (keys & MK_CONTROL)
        shift << ssCtrl;
    // The message's key flags do not include Alt, so it is read from the keyboard state.
    if (GetKeyState(VK_MENU) < 0)
        shift << ssAlt;
    // These flags tell what is still held: on a left release MK_LBUTTON is already clear, so the
    // released button shows in the button argument and not in the shift state.
    if (keys & MK_LBUTTON)
        shift << ssLeft;
    if (keys & MK_RBUTTON)
        shift << ssRight;
    if (keys & MK_MBUTTON)
        shift << ssMiddle;
    if (double_click_pending_)
        shift << ssDouble;  // this release ends a double-click
    // Cleared before the handler runs, so a handler that throws or opens a dialog leaves no stale
    // mark.
    double_click_pending_ = false;
    // The halves are signed, since a captured mouse can be released left of or above the client
    // area: 0xFFFB is -5, not 65531. The handler gets screen pixels, not design pixels.
    int x = static_cast<short>(LOWORD(position));
    int y = static_cast<short>(HIWORD(position));
    if (OnMouseUp && !destroying_)
        OnMouseUp(this, button, shift, x, y);
}

}  // namespace forms
