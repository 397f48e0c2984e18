#include "port_library.h"

#include "failure_box.h"

namespace zelk {

library_handle port_driver;
Inp32_function Inp32 = nullptr;
Out32_function Out32 = nullptr;

namespace {

// GetProcAddress gives a generic function pointer; going through void(*)()
// tells the compiler the cast to the real type is meant.
template <typename Function>
Function resolve(HMODULE module, const char* name)
{
    return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
}

// A library that drives hardware must come from the program's own folder or
// the system folder, never from whatever folder the program is started in.
void restrict_library_search()
{
    using set_default_dirs_function = BOOL(WINAPI*)(DWORD);
    const auto set_default_dirs =
        resolve<set_default_dirs_function>(GetModuleHandleA("kernel32.dll"), "SetDefaultDllDirectories");
    if (set_default_dirs != nullptr)
        set_default_dirs(LOAD_LIBRARY_SEARCH_DEFAULT_DIRS);
    else
        SetDllDirectoryA("");  // Windows 7 without its loader update
}

bool fail_binding(const char* text)
{
    show_failure(text);
    release_port_library();
    return false;
}

}  // namespace

void load_port_library()
{
    restrict_library_search();
    port_driver.reset(LoadLibraryA("inpout32.dll"));
}

bool bind_port_library()
{
    if (port_driver == nullptr) {
        show_failure("Could not load inpout32.dll");
        return false;
    }
    Inp32 = resolve<Inp32_function>(port_driver.get(), "Inp32");
    if (Inp32 == nullptr)
        return fail_binding("GetProcAddress for Inp32 Failed.");
    Out32 = resolve<Out32_function>(port_driver.get(), "Out32");
    if (Out32 == nullptr)
        return fail_binding("GetProcAddress for Out32 Failed.");
    return true;
}

void keep_port_library_until_exit()
{
    static_cast<void>(port_driver.release());
}

void release_port_library()
{
    port_driver.reset();
    Inp32 = nullptr;
    Out32 = nullptr;
}

}  // namespace zelk
