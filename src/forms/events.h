// What event handlers receive: the sender, and for mouse events the button
// and the keys and mouse buttons held. Handlers are plain member functions
// of a form class with one of these two signatures; a form description names
// them as member pointers, so a handler of another signature does not compile.
#pragma once

#include <functional>

namespace forms {

// The common base of forms and controls: what a handler's Sender points to.
class TObject {
public:
    virtual ~TObject() = default;
};

enum TMouseButton { mbLeft, mbRight, mbMiddle };

enum shift_state_flag { ssShift, ssAlt, ssCtrl, ssLeft, ssRight, ssMiddle, ssDouble };

class TShiftState {
public:
    bool contains(shift_state_flag flag) const { return (bits_ & bit(flag)) != 0; }
    TShiftState& operator<<(shift_state_flag flag) { bits_ |= bit(flag); return *this; }

private:
    static unsigned bit(shift_state_flag f) { return 1u << static_cast<unsigned>(f); }
    unsigned bits_ = 0;
};

// The handler signatures, as member functions of the form class F.
template <class F>
using notify_handler = void (F::*)(TObject* Sender);
template <class F>
using mouse_handler = void (F::*)(TObject* Sender, TMouseButton Button, TShiftState Shift, int X, int Y);

// A handler bound to its form, as a control or the form calls it; empty when
// the description names none.
using bound_notify_handler = std::function<void(TObject* Sender)>;
using bound_mouse_handler = std::function<void(TObject* Sender, TMouseButton Button, TShiftState Shift, int X, int Y)>;

template <class F, class... Args>
std::function<void(Args...)> bind_handler(F* form, void (F::*handler)(Args...))
{
    if (!handler)
        return {};
    return [form, handler](Args... args) { (form->*handler)(args...); };
}

}  // namespace forms
