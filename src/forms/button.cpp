#include "button.h"

#include "form.h"

TButton::TButton(TForm* form, const ControlDescription& d, const ControlContext& context)
    : TControl(form, d, context,
               {.name = "BUTTON",
                .style = static_cast<DWORD>(d.Default ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON),
                .ex_style = 0},
               d.Caption),
      Default(d.Default), Cancel(d.Cancel), ModalResult(d.ModalResult), OnClick(d.OnClick.bind(form))
{
}

void TButton::Click()
{
    if (ModalResult != 0)
        Form()->ModalResult = ModalResult;
    if (OnClick)
        OnClick(this);
}

void TButton::ShowAsDefault(bool as_default)
{
    SendMessageA(Handle(), BM_SETSTYLE, as_default ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON, TRUE);
}

void TButton::Notify(int code)
{
    if (code == BN_CLICKED)
        Click();
}
