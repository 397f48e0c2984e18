// dialog_runner: a test-only program that holds the options dialog and the
// about box as the program does and shows them on command, so that the UI
// tests can drive them from outside and read their results here.
//
// Commands, one per line on standard input:
//   options            show the options dialog modally; prints "showing options",
//                      then "result=R interval=I text=T" when it has closed
//   about              the same for the about box: "showing about", "result=R"
//   geometry options|about
//                      the form's client size, the screen's resolution and every
//                      control's place, size, font height and text extent
//   host               the host window's state: "host enabled=0|1"
//   quit
// The interval the options dialog is built with is the first argument (100).
// A host window plays the main window: it is the main form and owns the dialog.
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

#include "about.h"
#include "forms.h"
#include "options.h"

namespace {

class Thost : public TForm {
public:
    explicit Thost(TComponent* owner);
};

const FormDescription host_form = {
    .Name = "host",
    .Caption = "dialog_runner host",
    .ClientWidth = 300,
    .ClientHeight = 200,
    .BorderStyle = bsSingle,
    .BorderIcons = biSystemMenu | biMinimize,
    .Position = poDesktopCenter,
    .Visible = true,
};

Thost::Thost(TComponent* owner) : TForm(owner, host_form) {}

void say(const std::string& line)
{
    std::cout << line << std::endl;  // flushed: the test waits for each line
}

void print_geometry(TForm* form)
{
    RECT client;
    GetClientRect(form->Handle(), &client);
    say("form=" + form->Name() + " client=" + std::to_string(client.right) + "," +
        std::to_string(client.bottom) + " ppi=" + std::to_string(form->ScreenPixelsPerInch()));
    for (TControl* c : form->Controls()) {
        RECT r;
        GetWindowRect(c->Handle(), &r);
        MapWindowPoints(nullptr, form->Handle(), reinterpret_cast<POINT*>(&r), 2);
        auto font = reinterpret_cast<HFONT>(SendMessageA(c->Handle(), WM_GETFONT, 0, 0));
        LOGFONTA lf{};
        GetObjectA(font, sizeof lf, &lf);
        std::string text = c->Caption();
        HDC dc = GetDC(c->Handle());
        HGDIOBJ old = SelectObject(dc, font);
        SIZE extent{};
        GetTextExtentPoint32A(dc, text.c_str(), static_cast<int>(text.size()), &extent);
        SelectObject(dc, old);
        ReleaseDC(c->Handle(), dc);
        say("control=" + c->Name() + " x=" + std::to_string(r.left) + " y=" + std::to_string(r.top) +
            " width=" + std::to_string(r.right - r.left) + " height=" + std::to_string(r.bottom - r.top) +
            " font_height=" + std::to_string(lf.lfHeight) + " font_weight=" + std::to_string(lf.lfWeight) +
            " font=" + lf.lfFaceName + " visible=" + std::to_string(c->Visible() ? 1 : 0) +
            " extent=" + std::to_string(extent.cx) + " text=" + text);
    }
}

}  // namespace

int main(int argc, char** argv)
{
    int interval = argc > 1 ? std::atoi(argv[1]) : 100;
    try {
        Application->Initialize();
        Thost* host = nullptr;
        Application->CreateForm(host);
        zelk::Tabout* about = nullptr;
        Application->CreateForm(about);
        auto* options = new zelk::Toptions(host, interval);

        std::string command;
        while (std::getline(std::cin, command)) {
            if (!command.empty() && command.back() == '\r')
                command.pop_back();
            if (command == "options") {
                say("showing options");
                int result = options->ShowModal();
                say("result=" + std::to_string(result) + " interval=" +
                    std::to_string(options->get_interval()) + " text=" +
                    options->_button_pressed_interval->Text());
            } else if (command == "about") {
                say("showing about");
                say("result=" + std::to_string(about->ShowModal()));
            } else if (command == "geometry options") {
                print_geometry(options);
            } else if (command == "geometry about") {
                print_geometry(about);
            } else if (command == "host") {
                say(std::string("host enabled=") + (IsWindowEnabled(host->Handle()) ? "1" : "0"));
            } else if (command == "quit") {
                break;
            } else {
                say("unknown command: " + command);
            }
        }
        Application->DestroyComponents();
    } catch (const Exception& e) {
        say("exception: " + e.Message);
        return 1;
    }
    return 0;
}
