// control_slot: a control member of a form class, the only kind of member a
// line of the form's description can bind:
//
//     forms::control_slot<forms::TButton> _ok{this};
//
// A slot cannot be made without its form, and it enlists with the form as it
// is made, however the declaration is spelled. The form's build() refuses,
// before it creates any window, every slot of its roll that no line of its
// description binds, so no control member is left null for want of a line.
#pragma once

#include <cstddef>
#include <source_location>
#include <string>
#include <string_view>
#include <vector>

#include "exception.h"

namespace forms {

class control_slot_base;

// The slots of a form, in the order they enlisted, which is the order of
// their declaration. Once the form is built it takes no more.
class slot_roll {
public:
    slot_roll(const slot_roll&) = delete;
    slot_roll& operator=(const slot_roll&) = delete;

protected:
    slot_roll() = default;
    ~slot_roll() = default;

    const std::vector<const control_slot_base*>& enlisted() const { return slots_; }
    void close_roll() { closed_ = true; }

private:
    friend class control_slot_base;
    std::vector<const control_slot_base*> slots_;
    bool closed_ = false;
};

// What every slot tells its form's check: which form it enlisted with and the
// kind of control it holds.
class control_slot_base {
public:
    control_slot_base(const control_slot_base&) = delete;
    control_slot_base& operator=(const control_slot_base&) = delete;

    const slot_roll* form() const { return form_; }
    std::string_view kind() const { return kind_; }

protected:
    control_slot_base(slot_roll* form, std::string_view kind) : form_(form), kind_(kind)
    {
        if (!form)
            throw Exception("A control slot of a " + std::string(kind) + " was made without its form");
        if (form->closed_)
            throw Exception("A control slot of a " + std::string(kind) + " was made after its form was built");
        form->slots_.push_back(this);
    }
    ~control_slot_base() = default;

private:
    const slot_roll* form_;
    std::string_view kind_;
};

// The control class's name ("TButton"), as the compiler writes this
// function's own name with it as template argument: from this namespace.
template <class Control>
consteval std::string_view kind_name()
{
    std::string_view function = std::source_location::current().function_name();
    std::size_t start = function.find("Control = ") + 10;
    return function.substr(start, function.find_first_of(";]", start) - start);
}

namespace name_check {
struct kind_probe {};
static_assert(kind_name<kind_probe>() == "name_check::kind_probe",
              "this compiler writes function names in a way kind_name does not read");
}  // namespace name_check

template <class Control>
class control_slot : public control_slot_base {
public:
    explicit control_slot(slot_roll* form) : control_slot_base(form, kind_name<Control>()) {}

    // Null only until the form's build() has made the control.
    Control* operator->() const { return control_; }
    Control& operator*() const { return *control_; }
    Control* get() const { return control_; }

private:
    friend struct slot_binding;
    Control* control_ = nullptr;
};

// Sets a slot to the control its line made; only the line does (control_line.h).
struct slot_binding {
    template <class Control>
    static void bind(control_slot<Control>& slot, Control* control)
    {
        slot.control_ = control;
    }
};

}  // namespace forms
