// Every control member of a form is described: a form's build() refuses, before
// it makes any window, a control slot that no line of its description binds,
// however the slot's declaration is spelled. The program's own forms build.
#include <gtest/gtest.h>

#include <windows.h>

#include <functional>
#include <memory>
#include <string>

#include "about.h"
#include "forms.h"
#include "main.h"
#include "options.h"

using namespace forms;

namespace {

class test_host : public form_host {
public:
    TForm* main_form() const override { return nullptr; }
    void terminate() override {}
    void process_message(MSG& /*msg*/) override {}
    void ShowException(const std::exception& /*e*/) override {}
};

// The windows this thread creates while `make` runs.
int windows_created;
LRESULT CALLBACK count_creations(int code, WPARAM wparam, LPARAM lparam)
{
    if (code == HCBT_CREATEWND)
        ++windows_created;
    return CallNextHookEx(nullptr, code, wparam, lparam);
}

struct outcome {
    std::string refusal;  // the exception's text; empty when the form was built
    int windows = 0;
};

outcome make(const std::function<void()>& make_form)
{
    windows_created = 0;
    HHOOK hook = SetWindowsHookExA(WH_CBT, count_creations, nullptr, GetCurrentThreadId());
    outcome result;
    try {
        make_form();
    } catch (const Exception& e) {
        result.refusal = e.what();
    }
    UnhookWindowsHookEx(hook);
    result.windows = windows_created;
    return result;
}

template <class F>
outcome build_with(const form_description<F>& description)
{
    return make([&] {
        test_host host;
        F form(host, description);
        for (const auto& control : form.controls())
            EXPECT_NE(control->handle(), nullptr);
    });
}

// Each form below is built once with every slot described, which must work,
// and once with the line of `_reset` left out, which must be refused.
template <class F>
form_description<F> with_controls(control_list<F> controls)
{
    return {.name = "case", .caption = "case", .client_width = 100, .client_height = 50,
            .controls = std::move(controls)};
}

// The spelling the program uses.
class Tplain : public TForm {
public:
    Tplain(form_host& host, const form_description<Tplain>& d) : TForm(host) { build(this, d); }
    forms::control_slot<forms::TButton> _kept{this};
    forms::control_slot<forms::TButton> _reset{this};
};

TEST(UndescribedSlot, IsRefusedBeforeAnyWindowIsMade)
{
    outcome built = build_with(with_controls(
        controls(button<&Tplain::_kept>{.caption = "k"}, button<&Tplain::_reset>{.caption = "r"})));
    EXPECT_EQ(built.refusal, "");
    EXPECT_GE(built.windows, 3);  // the form and its two buttons (the system may add its own)

    outcome refused = build_with(with_controls(controls(button<&Tplain::_kept>{.caption = "k"})));
    EXPECT_EQ(refused.refusal, "The form case has a control member that no line of its description binds: "
                               "the TButton declared after _kept (control member 2 of 2)");
    EXPECT_EQ(refused.windows, 0);
}

// Copy-initialized, two on one line, spread over lines, of another kind.
class Tspelled : public TForm {
public:
    Tspelled(form_host& host, const form_description<Tspelled>& d) : TForm(host) { build(this, d); }
    control_slot<TButton> _first = control_slot<TButton>(this);
    control_slot<TLabel> _label{this}, _reset{this};
    control_slot<TEdit>
        _edit
        {this};
};

TEST(UndescribedSlot, IsRefusedHoweverItIsSpelled)
{
    auto first = button<&Tspelled::_first>{.caption = "f"};
    auto label_line = label<&Tspelled::_label>{.caption = "l"};
    auto reset = label<&Tspelled::_reset>{.caption = "r"};
    auto edit_line = edit<&Tspelled::_edit>{.text = "e"};
    EXPECT_EQ(build_with(with_controls(controls(first, label_line, reset, edit_line))).refusal, "");

    EXPECT_EQ(build_with(with_controls(controls(first, label_line, edit_line))).refusal,
              "The form case has a control member that no line of its description binds: "
              "the TLabel declared after _label (control member 3 of 4)");
    EXPECT_EQ(build_with(with_controls(controls(label_line, reset, edit_line))).refusal,
              "The form case has a control member that no line of its description binds: "
              "the TButton declared before _label (control member 1 of 4)");
    EXPECT_EQ(build_with(with_controls(controls(first, reset))).refusal,
              "The form case has control members that no line of its description binds: "
              "the TLabel declared after _first (control member 2 of 4); "
              "the TEdit declared after _reset (control member 4 of 4)");
}

// A slot of a base class, which no line of the derived form can bind.
class Tbase : public TForm {
public:
    explicit Tbase(form_host& host) : TForm(host) {}
    control_slot<TButton> _inherited{this};
};

class Tderived : public Tbase {
public:
    Tderived(form_host& host, const form_description<Tderived>& d) : Tbase(host) { build(this, d); }
    control_slot<TButton> _own{this};
};

// A slot inside a member of the form, which no line can name.
class Tnested : public TForm {
public:
    Tnested(form_host& host, const form_description<Tnested>& d) : TForm(host) { build(this, d); }
    struct row {
        control_slot<TButton> button;
    };
    control_slot<TButton> _own{this};
    row _row{control_slot<TButton>(this)};
};

TEST(UndescribedSlot, IsRefusedWhereNoLineCanReachIt)
{
    EXPECT_EQ(build_with(with_controls(controls(button<&Tderived::_own>{}))).refusal,
              "The form case has a control member that no line of its description binds: "
              "the TButton declared before _own (control member 1 of 2)");
    EXPECT_EQ(build_with(with_controls(controls(button<&Tnested::_own>{}))).refusal,
              "The form case has a control member that no line of its description binds: "
              "the TButton declared after _own (control member 2 of 2)");
}

// A form that is never built: the slots that enlist with it are not its own.
class Tunbuilt : public TForm {
public:
    explicit Tunbuilt(form_host& host) : TForm(host) {}
};
TForm* unbuilt_form = nullptr;

class Tborrowing : public TForm {
public:
    Tborrowing(form_host& host, const form_description<Tborrowing>& d) : TForm(host) { build(this, d); }
    control_slot<TButton> _borrowed{unbuilt_form};
};

TEST(UndescribedSlot, OfAnotherFormIsRefusedToItsLine)
{
    test_host host;
    Tunbuilt other(host);
    unbuilt_form = &other;
    outcome refused = build_with(with_controls(controls(button<&Tborrowing::_borrowed>{})));
    unbuilt_form = nullptr;
    EXPECT_EQ(refused.refusal, "The control member _borrowed of the form case was made for another form");
    EXPECT_EQ(refused.windows, 0);
}

class Twithout_form : public TForm {
public:
    explicit Twithout_form(form_host& host) : TForm(host) {}
    control_slot<TButton> _orphan{nullptr};
};

// Made after the build, with `new`, which no line could have bound.
class Tlate : public TForm {
public:
    Tlate(form_host& host, const form_description<Tlate>& d) : TForm(host)
    {
        build(this, d);
        late.reset(new control_slot<TButton>(this));
    }
    std::unique_ptr<control_slot<TButton>> late;
};

TEST(UndescribedSlot, WithoutItsFormOrAfterTheBuildCannotBeMade)
{
    EXPECT_EQ(make([] {
                  test_host host;
                  Twithout_form form(host);
              }).refusal,
              "A control slot of a TButton was made without its form");
    EXPECT_EQ(build_with(with_controls(control_list<Tlate>{})).refusal,
              "A control slot of a TButton was made after its form was built");
}

// The program's forms: each builds, so each of their control members is
// described, and each member holds the control its line made.
TEST(ProgramForms, EveryControlMemberIsDescribed)
{
    outcome built = make([] {
        test_host host;
        zelk::Tmain main_form(host);
        zelk::Tabout about_form(host);
        zelk::Toptions options_form(main_form, 100);
        for (const TForm* form : std::initializer_list<const TForm*>{&main_form, &about_form, &options_form})
            for (const auto& control : form->controls())
                EXPECT_NE(control->handle(), nullptr) << form->name() << " " << control->name();
        EXPECT_EQ(main_form._d1->name(), "_d1");
        EXPECT_EQ(main_form._d8->name(), "_d8");
        EXPECT_EQ(options_form.__ms_label->name(), "__ms_label");
        EXPECT_EQ(options_form._button_pressed_interval->text(), "100");
        EXPECT_EQ(about_form._0->name(), "_0");
        EXPECT_EQ(about_form._3->caption(), "(c) zelk_ctrl team");
    });
    EXPECT_EQ(built.refusal, "");
}

}  // namespace
