// handler_exception: a test-only program with one form whose "Throw" button
// has a handler that throws, so that the UI tests see the box the form layer
// shows for an error in an event handler, and that the program goes on after
// it ("Count" prints "counted" on standard output). No such handler exists in
// the product.
#include <iostream>

#include "forms.h"

namespace {

class Tthrowing : public TForm {
public:
    Tthrowing();

    TButton* _throw = nullptr;
    TButton* _count = nullptr;

    void _throwClick(TObject* Sender);
    void _countClick(TObject* Sender);
};

const form_description<Tthrowing> throwing_description = {
    .Name = "throwing",
    .Caption = "throwing form",
    .ClientWidth = 200,
    .ClientHeight = 60,
    .BorderStyle = bsSingle,
    .BorderIcons = biSystemMenu,
    .Position = poDesktopCenter,
    .Visible = true,
    .Controls = {
        {.Member = &Tthrowing::_throw, .Caption = "Throw", .Left = 10, .Top = 15, .Width = 80, .Height = 25,
         .TabOrder = 0, .OnClick = &Tthrowing::_throwClick},
        {.Member = &Tthrowing::_count, .Caption = "Count", .Left = 110, .Top = 15, .Width = 80, .Height = 25,
         .TabOrder = 1, .OnClick = &Tthrowing::_countClick},
    },
};

Tthrowing::Tthrowing()
{
    build(this, throwing_description);
}

void Tthrowing::_throwClick(TObject* /*Sender*/)
{
    throw Exception("A handler failed");
}

void Tthrowing::_countClick(TObject* /*Sender*/)
{
    std::cout << "counted" << std::endl;  // flushed: the test waits for it
}

Tthrowing* throwing = nullptr;

}  // namespace

int main()
{
    Application->Initialize();
    Application->CreateForm(throwing);
    Application->Run();
    Application->destroy_forms();
    return 0;
}
