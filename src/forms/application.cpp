#include "application.h"

namespace forms {
namespace {
TApplication application_object;
}

TApplication* Application = &application_object;

void TApplication::Initialize()
{
    terminated_ = false;
}

void TApplication::Run()
{
    if (!main_form_)
        return;
    // Until the quit message: terminate posts it, and a modal showing that
    // meets it passes it on to here.
    MSG msg;
    while (GetMessageA(&msg, nullptr, 0, 0) > 0)
        process_message(msg);
    terminated_ = true;
}

void TApplication::terminate()
{
    if (!terminated_)
        PostQuitMessage(0);
    terminated_ = true;
}

void TApplication::process_message(MSG& msg)
{
    try {
        if (msg.hwnd) {
            HWND root = GetAncestor(msg.hwnd, GA_ROOT);
            if (TForm* form = TForm::from_handle(root)) {
                if (form->handle_dialog_key(msg) || IsDialogMessageA(root, &msg))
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
    message_box(e.what(), title().c_str(), MB_OK | MB_ICONSTOP);
}

int TApplication::message_box(const char* text, const char* caption, UINT flags)
{
    return ::MessageBoxA(GetActiveWindow(), text, caption, flags);
}

void TApplication::destroy_forms()
{
    while (!forms_.empty())
        forms_.pop_back();
    main_form_ = nullptr;
}

std::string TApplication::title() const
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

}  // namespace forms
