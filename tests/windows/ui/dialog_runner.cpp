// dialog_runner: a test-only program that holds the options dialog and the
// about box as the program does and shows them on command, so that the UI
// tests can drive them from outside and read their results here.
//
// Commands, one per line on standard input (output fields are separated by tabs):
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
#include <memory>
#include <string>
#include <thread>

#include "about.h"
#include "forms.h"
#include "options.h"

namespace {

class Thost : public forms::TForm {
public:
    explicit Thost(forms::form_host& owner);
};

const forms::form_description<Thost> host_description = {
    .name = "host",
    .caption = "dialog_runner host",
    .client_width = 300,
    .client_height = 200,
    .border_style = forms::bsSingle,
    .border_icons = forms::biSystemMenu | forms::biMinimize,
    .position = forms::poDesktopCenter,
    .visible = true,
};

Thost::Thost(forms::form_host& owner) : TForm(owner)
{
    build(this, host_description);
}

void say(const std::string& line)
{
    std::cout << line << std::endl;  // flushed: the test waits for each line
}

// Every control of the form, under the name of its member, as the tests know it.
void print_geometry(const forms::TForm* form)
{
    RECT client;
    GetClientRect(form->handle(), &client);
    say("form=" + form->name() + "\tclient=" + std::to_string(client.right) + "," +
        std::to_string(client.bottom) + "\tppi=" + std::to_string(form->scale().screen_ppi));
    for (const auto& c : form->controls()) {
        RECT r;
        GetWindowRect(c->handle(), &r);
        MapWindowPoints(nullptr, form->handle(), reinterpret_cast<POINT*>(&r), 2);
        auto font = reinterpret_cast<HFONT>(SendMessageA(c->handle(), WM_GETFONT, 0, 0));
        LOGFONTA lf{};
        GetObjectA(font, sizeof lf, &lf);
        std::string text = c->caption();
        HDC dc = GetDC(c->handle());
        HGDIOBJ old = SelectObject(dc, font);
        SIZE extent{};
        GetTextExtentPoint32A(dc, text.c_str(), static_cast<int>(text.size()), &extent);
        SelectObject(dc, old);
        ReleaseDC(c->handle(), dc);
        say("control=" + std::string(c->name()) + "\tx=" + std::to_string(r.left) + "\ty=" + std::to_string(r.top) +
            "\twidth=" + std::to_string(r.right - r.left) + "\theight=" + std::to_string(r.bottom - r.top) +
            "\tfont_height=" + std::to_string(lf.lfHeight) + "\tfont_weight=" + std::to_string(lf.lfWeight) +
            "\tfont=" + lf.lfFaceName + "\tvisible=" + std::to_string(c->visible() ? 1 : 0) +
            "\textent=" + std::to_string(extent.cx) + "\ttext=" + text);
    }
}

// Commands arrive from a reader thread as messages to a hidden window, so the
// runner keeps pumping messages (and answers other programs' questions about
// its windows) while it waits, and even takes "host" during a modal showing.
constexpr UINT command_message = WM_APP + 1;

struct runner_forms {
    Thost* host = nullptr;
    zelk::Tabout* about = nullptr;
    std::unique_ptr<zelk::Toptions> options;  // the host's, as the main window holds it
} held;

void run_command(const std::string& command)
{
    if (command == "options") {
        say("showing options");
        int result = held.options->ShowModal();
        say("result=" + std::to_string(result) + "\tinterval=" + std::to_string(held.options->get_interval()) +
            "\ttext=" + held.options->_button_pressed_interval->text());
    } else if (command == "about") {
        say("showing about");
        say("result=" + std::to_string(held.about->ShowModal()));
    } else if (command == "geometry options") {
        print_geometry(held.options.get());
    } else if (command == "geometry about") {
        print_geometry(held.about);
    } else if (command == "host") {
        say(std::string("host enabled=") + (IsWindowEnabled(held.host->handle()) ? "1" : "0"));
    } else if (command == "quit") {
        forms::Application->terminate();
    } else {
        say("unknown command: " + command);
    }
}

LRESULT CALLBACK command_window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    if (message != command_message)
        return DefWindowProcA(window, message, wparam, lparam);
    std::unique_ptr<std::string> command(reinterpret_cast<std::string*>(lparam));
    run_command(*command);
    return 0;
}

HWND create_command_window()
{
    WNDCLASSA wc{};
    wc.lpfnWndProc = command_window_proc;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = "dialog_runner.commands";
    RegisterClassA(&wc);
    return CreateWindowExA(0, wc.lpszClassName, "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, wc.hInstance, nullptr);
}

}  // namespace

int main(int argc, char** argv)
{
    int interval = argc > 1 ? std::atoi(argv[1]) : 100;
    try {
        forms::Application->Initialize();
        forms::Application->CreateForm(held.host);
        forms::Application->CreateForm(held.about);
        held.options = std::make_unique<zelk::Toptions>(*held.host, interval);

        HWND commands = create_command_window();
        std::thread reader([commands] {
            std::string line;
            while (std::getline(std::cin, line)) {
                if (!line.empty() && line.back() == '\r')
                    line.pop_back();
                auto command = std::make_unique<std::string>(line);
                if (PostMessageA(commands, command_message, 0, reinterpret_cast<LPARAM>(command.get())))
                    command.release();  // the window procedure owns it now
            }
            auto quit = std::make_unique<std::string>("quit");
            if (PostMessageA(commands, command_message, 0, reinterpret_cast<LPARAM>(quit.get())))
                quit.release();
        });
        reader.detach();  // it may sit in a read; the process end takes it
        forms::Application->Run();
        held.options.reset();
        forms::Application->destroy_forms();
    } catch (const forms::Exception& e) {
        say(std::string("exception: ") + e.what());
        return 1;
    }
    return 0;
}
