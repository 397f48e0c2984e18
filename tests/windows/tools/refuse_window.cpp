// A test-only addition to the port simulator (tests/windows/tools/CMakeLists.txt):
// while this inpout32.dll is loaded, the window whose caption the environment
// variable ZELK_TEST_REFUSE_WINDOW names cannot be created on the thread that
// loaded it. The program loads its port library before anything else, so the
// tests walk the window-mode start-up failure from outside, with no trigger
// in the product.
#include <windows.h>

#include <string>

#include "environment_text.h"

namespace {

const std::string caption = zelk::testing::environment_text("ZELK_TEST_REFUSE_WINDOW");

// A CBT hook that answers non-zero to HCBT_CREATEWND makes CreateWindowEx fail.
LRESULT CALLBACK refuse_creation(int code, WPARAM wparam, LPARAM lparam)
{
    if (code == HCBT_CREATEWND) {
        const char* name = reinterpret_cast<CBT_CREATEWNDA*>(lparam)->lpcs->lpszName;
        if (!caption.empty() && name && !IS_INTRESOURCE(name) && caption == name)
            return 1;
    }
    return CallNextHookEx(nullptr, code, wparam, lparam);
}

// Made when the library is loaded, undone when it is released: the hook
// must not outlive the code it calls.
struct creation_refuser {
    HHOOK hook = SetWindowsHookExA(WH_CBT, refuse_creation, nullptr, GetCurrentThreadId());
    ~creation_refuser()
    {
        if (hook)
            UnhookWindowsHookEx(hook);
    }
} refuser;

}  // namespace
