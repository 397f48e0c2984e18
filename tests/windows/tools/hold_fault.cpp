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

#include <cstring>
#include <string>

namespace {

std::string fault_name()
{
    char name[64];
    DWORD n = GetEnvironmentVariableA("ZELK_TEST_HOLD_FAULT", name, sizeof name);
    return n > 0 && n < sizeof name ? std::string(name, n) : std::string();
}

const std::string fault = fault_name();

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

// Points the program's import of user32's `name` at `replacement`; returns
// what it pointed at before (nullptr: not imported).
void* replace_import(const char* name, void* replacement)
{
    auto* base = reinterpret_cast<BYTE*>(GetModuleHandleA(nullptr));
    auto* dos = reinterpret_cast<IMAGE_DOS_HEADER*>(base);
    auto* nt = reinterpret_cast<IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& imports = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    if (imports.VirtualAddress == 0)
        return nullptr;
    for (auto* d = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + imports.VirtualAddress); d->Name; ++d) {
        if (_stricmp(reinterpret_cast<const char*>(base + d->Name), "user32.dll") != 0 || !d->OriginalFirstThunk)
            continue;
        auto* names = reinterpret_cast<IMAGE_THUNK_DATA*>(base + d->OriginalFirstThunk);
        auto* slots = reinterpret_cast<IMAGE_THUNK_DATA*>(base + d->FirstThunk);
        for (; names->u1.AddressOfData; ++names, ++slots) {
            if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal))
                continue;
            auto* by_name = reinterpret_cast<IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
            if (std::strcmp(reinterpret_cast<const char*>(by_name->Name), name) != 0)
                continue;
            DWORD was;
            VirtualProtect(&slots->u1.Function, sizeof slots->u1.Function, PAGE_READWRITE, &was);
            void* before = reinterpret_cast<void*>(slots->u1.Function);
            slots->u1.Function = reinterpret_cast<ULONG_PTR>(replacement);
            VirtualProtect(&slots->u1.Function, sizeof slots->u1.Function, was, &was);
            return before;
        }
    }
    return nullptr;
}

// Made when the library is loaded. A fault the program does not import
// leaves the program alone, and the test that asked for it then fails.
struct hold_fault_injector {
    hold_fault_injector()
    {
        if (fault == "wait") {
            replace_import("MsgWaitForMultipleObjectsEx", reinterpret_cast<void*>(failing_msg_wait));
        } else if (!fault.empty()) {
            real_set_timer = reinterpret_cast<set_timer_fn>(
                replace_import("SetTimer", reinterpret_cast<void*>(faulty_set_timer)));
            real_kill_timer = reinterpret_cast<kill_timer_fn>(
                replace_import("KillTimer", reinterpret_cast<void*>(faulty_kill_timer)));
        }
    }
} injector;

}  // namespace
