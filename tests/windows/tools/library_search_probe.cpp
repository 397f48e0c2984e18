// library_search_probe: the product's port_library.cpp in a test build whose
// loader is injected, to walk the fallback for Windows 7 without its loader
// update, where kernel32 has no SetDefaultDllDirectories.
//
//   library_search_probe present|missing
//
// The program's own import of GetProcAddress is replaced (in this test
// program only) by one that reports SetDefaultDllDirectories missing, or hands
// out a stand-in that notes its argument and calls the real one; its import of
// SetDllDirectoryA notes its argument too. Then load_port_library runs as in
// the product, and the probe prints what the loader was told and which
// inpout32.dll was loaded:
//   set_default_dll_directories=0x<flags>|not called
//   set_dll_directory=<text>|not called
//   loaded=<path>|none
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "import_table.h"
#include "port_library.h"

namespace {

bool update_missing = false;
std::string default_dirs_call = "not called";
std::string dll_directory_call = "not called";

using get_proc_address_function = FARPROC(WINAPI*)(HMODULE, LPCSTR);
using set_default_dirs_function = BOOL(WINAPI*)(DWORD);
using set_dll_directory_function = BOOL(WINAPI*)(LPCSTR);

get_proc_address_function real_get_proc_address = nullptr;
set_default_dirs_function real_set_default_dirs = nullptr;
set_dll_directory_function real_set_dll_directory = nullptr;

BOOL WINAPI noted_set_default_dirs(DWORD flags)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%lx", static_cast<unsigned long>(flags));
    default_dirs_call = text;
    return real_set_default_dirs(flags);
}

BOOL WINAPI noted_set_dll_directory(LPCSTR path)
{
    dll_directory_call = path ? path : "(null)";
    return real_set_dll_directory(path);
}

FARPROC WINAPI injected_get_proc_address(HMODULE module, LPCSTR name)
{
    const bool by_name = reinterpret_cast<ULONG_PTR>(name) > 0xffff;
    if (by_name && std::strcmp(name, "SetDefaultDllDirectories") == 0 && module == GetModuleHandleA("kernel32.dll")) {
        if (update_missing)
            return nullptr;
        real_set_default_dirs = reinterpret_cast<set_default_dirs_function>(
            reinterpret_cast<void (*)()>(real_get_proc_address(module, name)));
        return reinterpret_cast<FARPROC>(reinterpret_cast<void (*)()>(noted_set_default_dirs));
    }
    return real_get_proc_address(module, name);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2 || (std::strcmp(argv[1], "present") != 0 && std::strcmp(argv[1], "missing") != 0)) {
        std::fprintf(stderr, "usage: library_search_probe present|missing\n");
        return 2;
    }
    update_missing = std::strcmp(argv[1], "missing") == 0;
    real_get_proc_address = zelk::testing::replace_import("kernel32.dll", "GetProcAddress", &injected_get_proc_address);
    if (!real_get_proc_address) {
        std::fprintf(stderr, "no import of GetProcAddress to replace\n");
        return 2;
    }
    real_set_dll_directory = zelk::testing::replace_import("kernel32.dll", "SetDllDirectoryA", &noted_set_dll_directory);

    zelk::load_port_library();

    char path[MAX_PATH] = "none";
    if (zelk::port_driver)
        GetModuleFileNameA(zelk::port_driver.get(), path, MAX_PATH);
    std::printf("set_default_dll_directories=%s\nset_dll_directory=%s\nloaded=%s\n", default_dirs_call.c_str(),
                dll_directory_call.c_str(), path);
    return 0;
}
