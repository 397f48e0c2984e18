// Walks the program's import descriptors to the named slot and rewrites it.
#include "import_table.h"

#include <windows.h>

#include <cstring>

namespace zelk::testing {
namespace {

// Follows the PE headers of the running .exe to its import descriptors, finds the function in the
// library's name table and swaps the address in the matching slot. Calls the program makes through
// that slot then reach the replacement, while other modules keep their own import tables.
IMAGE_IMPORT_DESCRIPTOR* imports_of(BYTE* base)
{
    const auto* dos = reinterpret_cast<IMAGE_DOS_HEADER*>(base);
    const auto* nt = reinterpret_cast<IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& imports = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    // A program without an import directory gives nullptr, which ends the caller's loop at once.
    return imports.VirtualAddress ? reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + imports.VirtualAddress)
                                  : nullptr;
}

void* rewrite_slot(IMAGE_THUNK_DATA* slot, void* replacement)
{
    DWORD was;
    // The slot may lie in a read-only page, so it is made writable for the store and then gets its
    // earlier protection back.
    VirtualProtect(&slot->u1.Function, sizeof slot->u1.Function, PAGE_READWRITE, &was);
    void* before = reinterpret_cast<void*>(slot->u1.Function);
    slot->u1.Function = reinterpret_cast<ULONG_PTR>(replacement);
    VirtualProtect(&slot->u1.Function, sizeof slot->u1.Function, was, &was);
    return before;
}

}  // namespace

void* replace_import(const char* library, const char* function, void* replacement)
{
    auto* base = reinterpret_cast<BYTE*>(GetModuleHandleA(nullptr));
    auto* d = imports_of(base);
    for (; d && d->Name; ++d) {
        // Without its names (bound by ordinal only) a library's slots cannot be told apart.
        if (_stricmp(reinterpret_cast<const char*>(base + d->Name), library) != 0 || !d->OriginalFirstThunk)
            continue;
        auto* names = reinterpret_cast<IMAGE_THUNK_DATA*>(base + d->OriginalFirstThunk);
        auto* slots = reinterpret_cast<IMAGE_THUNK_DATA*>(base + d->FirstThunk);
        // Both tables run in step, so entry N of the names describes slot N; a zero entry ends
        // them.
        for (; names->u1.AddressOfData; ++names, ++slots) {
            if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal))
                continue;
            const auto* by_name = reinterpret_cast<IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
            if (std::strcmp(reinterpret_cast<const char*>(by_name->Name), function) == 0)
                return rewrite_slot(slots, replacement);
        }
    }
    return nullptr;
}

}  // namespace zelk::testing
