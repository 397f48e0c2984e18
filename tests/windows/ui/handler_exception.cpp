// handler_exception: a test-only program with one form whose "Throw" button
// has a handler that throws, so that the UI tests see the box the form layer
// shows for an error in an event handler, and that the program goes on after
// it ("Count" prints "counted" on standard output). No such handler exists in
// the product.
#include <iostream>

#include "forms.h"

namespace {

class Tthrowing : public forms::TForm {
public:
    explicit Tthrowing(forms::form_host& owner);

    forms::control_slot<forms::TButton> _throw{this};
    forms::control_slot<forms::TButton> _count{this};

    void _throwClick(forms::TObject* Sender);
    void _countClick(forms::TObject* Sender);
};

using namespace forms;  // the description's vocabulary

const form_description<Tthrowing> throwing_description = {
    .name = "throwing",
    .caption = "throwing form",
    .client_width = 200,
    .client_height = 60,
    .border_style = bsSingle,
    .border_icons = biSystemMenu,
    .position = poDesktopCenter,
    .visible = true,
    .controls = controls(
        button<&Tthrowing::_throw>{.caption = "Throw", .left = 10, .top = 15, .width = 80, .height = 25,
            .tab_order = 0, .on_click = &Tthrowing::_throwClick},
        button<&Tthrowing::_count>{.caption = "Count", .left = 110, .top = 15, .width = 80, .height = 25,
            .tab_order = 1, .on_click = &Tthrowing::_countClick}),
};

Tthrowing::Tthrowing(forms::form_host& owner) : TForm(owner)
{
    build(this, throwing_description);
}

void Tthrowing::_throwClick(forms::TObject* /*Sender*/)
{
    throw forms::Exception("A handler failed");
}

void Tthrowing::_countClick(forms::TObject* /*Sender*/)
{
    std::cout << "counted" << std::endl;  // flushed: the test waits for it
}

Tthrowing* throwing = nullptr;

}  // namespace

int main()
{
    forms::Application->Initialize();
    forms::Application->CreateForm(throwing);
    forms::Application->Run();
    forms::Application->destroy_forms();
    return 0;
}
