// The parallel-port library inpout32.dll: loaded at start, bound by the
// names of its two entry points, released at the end of the run.
#pragma once

#include <windows.h>

#include <memory>
#include <type_traits>

namespace zelk {

// The library's own calling form: the standard Windows convention, which
// differs from the C one on 32-bit Windows.
using Inp32_function = short(__stdcall*)(short address);
using Out32_function = void(__stdcall*)(short address, short data);

struct library_releaser {
    void operator()(HMODULE library) const { FreeLibrary(library); }
};
using library_handle = std::unique_ptr<std::remove_pointer_t<HMODULE>, library_releaser>;

// Empty when loading failed.
extern library_handle port_driver;
extern Inp32_function Inp32;
extern Out32_function Out32;

// Loads the library; a failure is only reported by bind_port_library.
void load_port_library();

// Reports a failed load, then resolves Inp32 and Out32. The first failure
// shows its box, releases the library and gives false.
bool bind_port_library();

void release_port_library();

// A run that the command line ends never releases the library: it stays
// loaded until the end of the process, which releases it (not the handle's
// destructor among the program's own clean-up).
void keep_port_library_until_exit();

}  // namespace zelk
