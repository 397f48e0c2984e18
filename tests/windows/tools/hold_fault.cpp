// A test-only addition to the port simulator (tests/windows/tools/CMakeLists.txt):
// while this inpout32.dll is loaded, the hold of every press goes wrong in
// the way the environment variable ZELK_TEST_HOLD_FAULT names, by replacing user32
// functions in the program's import table:
//   set_timer        SetTimer fails
//   wait             the hold's message wait (MsgWaitForMultipleObjectsEx) fails
//   stray_timer      a WM_TIMER for another timer id, with the program's own
//                    timer procedure, is posted as each hold's timer starts
//   stray_after_hold the same WM_TIMER with the hold timer's own id is posted
//                    once that timer has been killed, so it reaches the
//                    application's loop after the hold
// The program loads its port library before its first press, so the tests
// reach these failures from outside, with no trigger in the product.
#include <windows.h>

#include <string>

#include "environment_text.h"
#include "import_table.h"

namespace {

using zelk::testing::replace_import;

const std::string fault = zelk::testing::environment_text("ZELK_TEST_HOLD_FAULT");

using set_timer_fn = UINT_PTR(WINAPI*)(HWND, UINT_PTR, UINT, TIMERPROC);
using kill_timer_fn = BOOL(WINAPI*)(HWND, UINT_PTR);
using msg_wait_fn = DWORD(WINAPI*)(DWORD, const HANDLE*, DWORD, DWORD, DWORD);

set_timer_fn real_set_timer = nullptr;
kill_timer_fn real_kill_timer = nullptr;
TIMERPROC hold_procedure = nullptr;  // the program's timer procedure, once seen

UINT_PTR WINAPI faulty_set_timer(HWND window, UINT_PTR id, UINT elapse, TIMERPROC procedure)
{
    if (fault == "set_timer") {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return 0;
    }
    const UINT_PTR timer = real_set_timer(window, id, elapse, procedure);
    hold_procedure = procedure;
    if (fault == "stray_timer" && timer && procedure)
        PostThreadMessageA(GetCurrentThreadId(), WM_TIMER, timer + 1, reinterpret_cast<LPARAM>(procedure));
    return timer;
}

BOOL WINAPI faulty_kill_timer(HWND window, UINT_PTR id)
{
    const BOOL killed = real_kill_timer(window, id);
    if (fault == "stray_after_hold" && killed && hold_procedure)
        PostThreadMessageA(GetCurrentThreadId(), WM_TIMER, id, reinterpret_cast<LPARAM>(hold_procedure));
    return killed;
}

DWORD WINAPI failing_msg_wait(DWORD, const HANDLE*, DWORD, DWORD, DWORD)
{
    SetLastError(ERROR_INVALID_PARAMETER);
    return WAIT_FAILED;
}

// Made when the library is loaded. A fault the program does not import
// leaves the program alone, and the test that asked for it then fails.
struct hold_fault_injector {
    hold_fault_injector()
    {
        if (fault == "wait") {
            replace_import("user32.dll", "MsgWaitForMultipleObjectsEx", &failing_msg_wait);
        } else if (!fault.empty()) {
            real_set_timer = replace_import("user32.dll", "SetTimer", &faulty_set_timer);
            real_kill_timer = replace_import("user32.dll", "KillTimer", &faulty_kill_timer);
        }
    }
} injector;

}  // namespace
