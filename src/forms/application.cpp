#include "application.h"

namespace {
TApplication application_object;
}

TApplication* Application = &application_object;

TApplication::TApplication() : TComponent(nullptr) {}

void TApplication::Initialize()
{
    terminated_ = false;
}

void TApplication::Run()
{
    if (!MainForm)
        return;
    // Until the quit message: Terminate posts it, and a modal showing that
    // meets it passes it on to here.
    MSG msg;
    while (GetMessageA(&msg, nullptr, 0, 0) > 0)
        ProcessMessage(msg);
    terminated_ = true;
}

void TApplication::Terminate()
{
    if (!terminated_)
        PostQuitMessage(0);
    terminated_ = true;
}

void TApplication::ProcessMessage(MSG& msg)
{
    try {
        if (msg.hwnd) {
            HWND root = GetAncestor(msg.hwnd, GA_ROOT);
            if (TForm* form = TForm::FromHandle(root)) {
                if (form->HandleDialogKey(msg) || IsDialogMessageA(root, &msg))
                    return;
            }
        }
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    } catch (const std::exception& e) {
        ShowException(e);
    }
}

void TApplication::ShowException(const std::exception& e)
{
    const auto* vcl = dynamic_cast<const Exception*>(&e);
    const std::string text = vcl ? vcl->Message : e.what();
    MessageBox(text.c_str(), Title().c_str(), MB_OK | MB_ICONSTOP);
}

int TApplication::MessageBox(const char* text, const char* caption, UINT flags)
{
    return ::MessageBoxA(GetActiveWindow(), text, caption, flags);
}

std::string TApplication::Title() const
{
    char path[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string name = path;
    if (auto slash = name.find_last_of("\\/"); slash != std::string::npos)
        name.erase(0, slash + 1);
    if (auto dot = name.rfind('.'); dot != std::string::npos)
        name.erase(dot);
    return name;
}
