#include "form.h"

#include <algorithm>
#include <climits>
#include <tuple>

#include "application.h"
#include "button.h"
#include "color.h"
#include "edit.h"
#include "label.h"
#include "window_disabler.h"

namespace {

struct FrameStyle {
    DWORD style;
    DWORD ex_style;
};

FrameStyle frame_style(TFormBorderStyle border, TBorderIcons icons)
{
    DWORD system_menu = (icons & biSystemMenu) ? WS_SYSMENU : 0;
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

// The window a new form is kept above: its owner's if the owner is a form,
// otherwise the application's main form's.
HWND owner_window(TComponent* owner)
{
    if (auto* form = dynamic_cast<TForm*>(owner))
        return form->Handle();
    if (Application->MainForm)
        return Application->MainForm->Handle();
    return nullptr;
}

void set_icon(HWND window, const char* name)
{
    HINSTANCE instance = GetModuleHandleA(nullptr);
    for (auto [which, cx, cy] : {std::tuple{ICON_BIG, SM_CXICON, SM_CYICON},
                                  std::tuple{ICON_SMALL, SM_CXSMICON, SM_CYSMICON}}) {
        // Shared icons belong to the module and are never destroyed by us.
        HANDLE icon = LoadImageA(instance, name, IMAGE_ICON, GetSystemMetrics(cx),
                                 GetSystemMetrics(cy), LR_SHARED);
        if (icon)
            SendMessageA(window, WM_SETICON, which, reinterpret_cast<LPARAM>(icon));
    }
}

}  // namespace

ATOM TForm::window_class()
{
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

TForm::TForm(TComponent* owner, const FormDescription& d)
    : TComponent(owner), OnDblClick(d.OnDblClick.bind(this)), OnMouseUp(d.OnMouseUp.bind(this)),
      scale_{d.PixelsPerInch, screen_pixels_per_inch()}, position_(d.Position), color_(d.Color),
      font_color_(d.Font.Name ? d.Font.Color : clWindowText), visible_at_creation_(d.Visible)
{
    SetName(d.Name);
    font_ = d.Font.Name ? create_font(d.Font, scale_)
                        : create_font(default_font(), Scaler{96, scale_.screen_ppi});

    FrameStyle frame = frame_style(d.BorderStyle, d.BorderIcons);
    frame.style |= WS_CLIPCHILDREN;
    RECT bounds{0, 0, scale_(d.ClientWidth), scale_(d.ClientHeight)};
    AdjustWindowRectEx(&bounds, frame.style, FALSE, frame.ex_style);
    // The window procedure learns its form from the last argument, at WM_NCCREATE.
    CreateWindowExA(frame.ex_style, MAKEINTATOM(window_class()), d.Caption, frame.style,
                    CW_USEDEFAULT, CW_USEDEFAULT, bounds.right - bounds.left,
                    bounds.bottom - bounds.top, owner_window(owner), nullptr,
                    GetModuleHandleA(nullptr), this);
    if (!handle_)
        throw Exception(std::string("Cannot create the form ") + d.Name);
    if (d.Icon)
        set_icon(handle_, d.Icon);
    try {
        build_controls(d);
    } catch (...) {
        DestroyComponents();
        DestroyWindow(handle_);
        throw;
    }
}

TForm::~TForm()
{
    destroying_ = true;  // no events into a form that is half gone
    disabled_windows_.reset();
    DestroyComponents();
    if (handle_)
        DestroyWindow(handle_);
}

void TForm::build_controls(const FormDescription& d)
{
    // Creation order is the windows' z-order, which keyboard navigation follows:
    // controls with a tab order first, by it; the others after them.
    std::vector<size_t> order(d.Controls.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    auto rank = [&](size_t i) {
        int tab = d.Controls[i].TabOrder;
        return tab == no_tab_stop ? INT_MAX : tab;
    };
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t a, size_t b) { return rank(a) < rank(b); });

    for (size_t i : order) {
        const ControlDescription& c = d.Controls[i];
        ControlContext context{scale_, font_.get(), 100 + static_cast<int>(i)};
        TControl* control = nullptr;
        switch (c.Class) {
        case ControlClass::TButton: {
            auto* button = new TButton(this, c, context);
            if (button->Default)
                default_button_ = button;
            if (button->Cancel)
                cancel_button_ = button;
            control = button;
            break;
        }
        case ControlClass::TLabel: control = new TLabel(this, c, context); break;
        case ControlClass::TEdit: control = new TEdit(this, c, context); break;
        }
        controls_.push_back(control);
    }
}

TForm* TForm::FromHandle(HWND window)
{
    if (!window || GetClassLongPtrA(window, GCW_ATOM) != window_class())
        return nullptr;
    return reinterpret_cast<TForm*>(GetWindowLongPtrA(window, GWLP_USERDATA));
}

TControl* TForm::control_of(HWND window) const
{
    for (TControl* c : controls_)
        if (c->Handle() == window)
            return c;
    return nullptr;
}

bool TForm::Visible() const
{
    return handle_ && IsWindowVisible(handle_);
}

LRESULT CALLBACK TForm::window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    if (message == WM_NCCREATE) {
        auto* creating = static_cast<TForm*>(reinterpret_cast<CREATESTRUCTA*>(lparam)->lpCreateParams);
        creating->handle_ = window;
        SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(creating));
    }
    auto* form = reinterpret_cast<TForm*>(GetWindowLongPtrA(window, GWLP_USERDATA));
    if (!form)
        return DefWindowProcA(window, message, wparam, lparam);
    // An error in an event handler is shown and the program goes on, as the
    // error cannot travel back through the system's message dispatch.
    try {
        return form->handle_message(message, wparam, lparam);
    } catch (const std::exception& e) {
        Application->ShowException(e);
    }
    return 0;
}

LRESULT TForm::handle_message(UINT message, WPARAM wparam, LPARAM lparam)
{
    switch (message) {
    case WM_COMMAND:
        if (lparam && !destroying_)
            if (TControl* control = control_of(reinterpret_cast<HWND>(lparam)))
                control->Notify(HIWORD(wparam));
        return 0;
    case WM_DRAWITEM:
        if (auto* label = dynamic_cast<TLabel*>(control_of(reinterpret_cast<const DRAWITEMSTRUCT*>(lparam)->hwndItem))) {
            label->Draw(*reinterpret_cast<const DRAWITEMSTRUCT*>(lparam), color_);
            return TRUE;
        }
        break;
    case WM_ERASEBKGND: {
        RECT client;
        GetClientRect(handle_, &client);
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
            if (saved_focus_ && IsWindow(saved_focus_) && IsChild(handle_, saved_focus_) &&
                IsWindowVisible(saved_focus_))
                ::SetFocus(saved_focus_);
            else
                focus_first_control();
        }
        return 0;
    case WM_CLOSE:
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
        double_click_pending_ = true;
        return 0;
    case WM_LBUTTONUP: mouse_up(mbLeft, wparam, lparam); return 0;
    case WM_RBUTTONUP: mouse_up(mbRight, wparam, lparam); break;  // the context menu still follows
    case WM_MBUTTONUP: mouse_up(mbMiddle, wparam, lparam); return 0;
    case WM_NCDESTROY:
        SetWindowLongPtrA(handle_, GWLP_USERDATA, 0);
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
    if (GetKeyState(VK_MENU) < 0)
        shift << ssAlt;
    if (keys & MK_LBUTTON)
        shift << ssLeft;
    if (keys & MK_RBUTTON)
        shift << ssRight;
    if (keys & MK_MBUTTON)
        shift << ssMiddle;
    if (double_click_pending_)
        shift << ssDouble;  // this release ends a double-click
    double_click_pending_ = false;
    int x = static_cast<short>(LOWORD(position));
    int y = static_cast<short>(HIWORD(position));
    if (OnMouseUp && !destroying_)
        OnMouseUp(this, button, shift, x, y);
}
