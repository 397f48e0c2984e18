// The lines of a form description, one per control. Each kind of control has
// a description of its own with only its own fields (button.h, label.h,
// edit.h), named after the form class's member that the line binds:
//
//     button<&Toptions::_ok>{.caption = "Ok", .left = 12, .top = 48, .width = 75,
//                            .height = 25, .tab_order = 1, .default_button = true,
//                            .modal_result = 1, .on_click = &Toptions::_okClick}
//
// The member is a control_slot of the line's kind. The compiler refuses any
// other member (of another form class, of another kind, not a slot), a field
// the kind does not have (a handler on a label, a text on a button), a
// handler of another signature, and, in `controls`, a member described twice.
// A slot that no line describes the form's build() refuses (control_slot.h).
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <source_location>
#include <string_view>
#include <type_traits>
#include <vector>

#include "control.h"
#include "control_slot.h"
#include "font_description.h"
#include "setting_values.h"

namespace forms {

template <class Pointer>
struct member_pointer_traits : member_pointer_traits<std::remove_cv_t<Pointer>> {};
template <class Class, class Member>
struct member_pointer_traits<Member Class::*> {
    using form_class = Class;
    using member_type = Member;
};

// A data member of a form class that is the slot of a Control.
template <auto member, class Control>
concept control_member = std::is_member_object_pointer_v<decltype(member)>
    && std::is_same_v<typename member_pointer_traits<decltype(member)>::member_type, control_slot<Control>>;

template <auto member>
using form_class_of = typename member_pointer_traits<decltype(member)>::form_class;

// The name of the member, as the compiler writes this function's own name
// with the member as its template argument ("... [with auto member =
// &zelk::Toptions::_ok; ...]"): the text after the last "::".
template <auto member>
consteval std::string_view member_name()
{
    std::string_view function = std::source_location::current().function_name();
    std::size_t end = function.find_first_of(";]", function.find("member = "));
    std::size_t start = function.rfind("::", end) + 2;
    return function.substr(start, end - start);
}

namespace name_check {
struct probe {
    int _probe_member;
};
static_assert(member_name<&probe::_probe_member>() == "_probe_member",
              "this compiler writes function names in a way member_name does not read");
}  // namespace name_check

// What every kind of line gives the form: where the control goes, in design
// pixels, and its font. Each kind's description declares these fields itself
// rather than taking them from a shared base: a designated initializer
// cannot name a base's fields, and the lines must read flat, column by
// column, as the forms' tables do.
struct control_layout {
    int left, top, width, height;
    bool visible;
    int tab_order;
    font_description font;  // no name: the form's font
};

// A line of any kind, as the form builds it: `slot` is the member it binds,
// which the form checks against its roll of slots first; `create` makes the
// control in the frame the form gives it, binds its handlers and sets the member.
template <class F>
struct control_line {
    std::string_view name;
    control_layout layout;
    const control_slot_base& (*slot)(F& form);
    std::function<std::unique_ptr<TControl>(F& form, const control_frame& frame)> create;
};

template <class F>
using control_list = std::vector<control_line<F>>;

// The kind's own `create_control(line, frame, form)` builds the control.
template <class Line>
control_line<form_class_of<Line::member>> describe(const Line& line)
{
    int tab_order = no_tab_stop;
    if constexpr (requires { line.tab_order; })
        tab_order = line.tab_order;
    return {.name = member_name<Line::member>(),
            .layout = {line.left, line.top, line.width, line.height, line.visible, tab_order, line.font},
            .slot = [](form_class_of<Line::member>& form) -> const control_slot_base& { return form.*Line::member; },
            .create = [line](form_class_of<Line::member>& form, const control_frame& frame) {
                auto control = create_control(line, frame, form);
                slot_binding::bind(form.*Line::member, control.get());
                return std::unique_ptr<TControl>(std::move(control));
            }};
}

template <auto a, auto b>
constexpr bool same_member()
{
    if constexpr (std::is_same_v<decltype(a), decltype(b)>)
        return a == b;
    else
        return false;
}

template <class Line, class... Lines>
constexpr int times_described = (0 + ... + (same_member<Line::member, Lines::member>() ? 1 : 0));

// The controls of a form description, in the order of the form's table.
template <class First, class... Lines>
control_list<form_class_of<First::member>> controls(const First& first, const Lines&... lines)
{
    using form_class = form_class_of<First::member>;
    static_assert((std::is_same_v<form_class_of<Lines::member>, form_class> && ...),
                  "every control of a form is a member of its form class");
    static_assert(times_described<First, First, Lines...> == 1
                      && ((times_described<Lines, First, Lines...> == 1) && ...),
                  "a control is described twice");
    return {describe(first), describe(lines)...};
}

}  // namespace forms
