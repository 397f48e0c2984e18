// winprobe object-counts: what a long-running program holds, for tests that
// check that nothing grows per action: the process's kernel handles from the
// system's handle list, its windows, hidden ones included, its GDI objects
// and its working set. GetGuiResources is not asked: Wine answers 0 for GDI
// and USER objects, so a count from it could never show a leak there. The GDI
// objects are counted in the process's GDI handle table instead, which Wine
// keeps per process and finds as Wine's own gdi32 does: through the PEB of
// the process's width, or, in a 32-bit process of a 64-bit Wine (wine32
// beside wine64, the usual install), through the 64-bit PEB that its TEB
// leads to, the only one Wine then gives the table. winprobe is built for
// the same width as the programs it probes.
#include "probe.h"

#include <winternl.h>

#include <psapi.h>

namespace winprobe {
namespace {

constexpr ULONG system_handle_information = 16;

struct system_handle_entry {
    USHORT process_id;
    USHORT creator_back_trace_index;
    UCHAR object_type;
    UCHAR flags;
    USHORT handle;
    PVOID object;
    ACCESS_MASK access;
};

struct system_handles {
    ULONG count;
    system_handle_entry entries[1];
};

long long kernel_handles_of(DWORD pid)
{
    std::vector<unsigned char> buffer(1 << 20);
    for (;;) {
        ULONG needed = 0;
        NTSTATUS status = NtQuerySystemInformation(static_cast<SYSTEM_INFORMATION_CLASS>(system_handle_information),
                                                   buffer.data(), static_cast<ULONG>(buffer.size()), &needed);
        if (status == static_cast<NTSTATUS>(0xC0000004L) /* info length mismatch */ && buffer.size() < (64u << 20)) {
            buffer.resize(buffer.size() * 2);
            continue;
        }
        if (status != 0)
            throw probe_failure("the system's handle list is not available");
        break;
    }
    const auto* list = reinterpret_cast<const system_handles*>(buffer.data());
    long long count = 0;
    for (ULONG i = 0; i < list->count; ++i)
        if (list->entries[i].process_id == static_cast<USHORT>(pid))  // the list keeps 16 bits of the id
            ++count;
    return count;
}

// An entry of the GDI handle table (Wine's layout, the same in 32- and 64-bit
// processes); an entry in use has a type.
struct gdi_handle_entry {
    ULONG64 object;
    ULONG owner;
    USHORT unique;
    UCHAR type;
    UCHAR flags;
    ULONG64 user_pointer;
};
static_assert(sizeof(gdi_handle_entry) == 24);
constexpr std::size_t gdi_handle_entries = 0x10000;
// Wine hands out handles from this entry on (the stock objects first, made
// as the process starts), never below: a table must look so to be taken.
constexpr std::size_t first_gdi_handle = 32;
// Where the PEB of this width keeps the table's address (GdiSharedHandleTable).
constexpr std::size_t peb_gdi_table_offset = sizeof(void*) == 8 ? 0xF8 : 0x94;
// A 32-bit process of a 64-bit Wine: its TEB's GdiBatchCount holds the
// address of its 64-bit TEB, whose Peb leads to the 64-bit PEB.
constexpr std::size_t teb32_teb64_offset = 0xF70;
constexpr std::size_t teb64_peb_offset = 0x60;
constexpr std::size_t peb64_gdi_table_offset = 0xF8;

template <typename Value>
bool read_value(HANDLE process, std::uintptr_t address, Value& value)
{
    value = {};
    return address != 0 &&
           ReadProcessMemory(process, reinterpret_cast<const void*>(address), &value, sizeof value, nullptr);
}

std::vector<gdi_handle_entry> gdi_table_at(HANDLE process, std::uintptr_t address)
{
    std::vector<gdi_handle_entry> entries(gdi_handle_entries);
    if (address == 0 || !ReadProcessMemory(process, reinterpret_cast<const void*>(address), entries.data(),
                                           entries.size() * sizeof entries[0], nullptr))
        return {};
    for (std::size_t i = 0; i < first_gdi_handle; ++i)
        if (entries[i].type != 0)
            return {};
    if (entries[first_gdi_handle].type == 0)
        return {};
    return entries;
}

std::uintptr_t table_from_own_width_peb(HANDLE process)
{
    PROCESS_BASIC_INFORMATION basic{};
    if (NtQueryInformationProcess(process, ProcessBasicInformation, &basic, sizeof basic, nullptr) != 0)
        return 0;
    std::uintptr_t table = 0;
    read_value(process, reinterpret_cast<std::uintptr_t>(basic.PebBaseAddress) + peb_gdi_table_offset, table);
    return table;
}

// Only a 32-bit process has a 64-bit PEB beside its own.
std::uintptr_t table_from_64_bit_peb(HANDLE process, DWORD thread_id)
{
    if (sizeof(void*) == 8)
        return 0;
    HANDLE thread = OpenThread(THREAD_QUERY_INFORMATION, FALSE, thread_id);
    if (!thread)
        return 0;
    struct {
        NTSTATUS exit_status;
        void* teb;
        CLIENT_ID client;
        ULONG_PTR affinity;
        LONG priority;
        LONG base_priority;
    } basic{};
    const bool known = NtQueryInformationThread(thread, ThreadBasicInformation, &basic, sizeof basic, nullptr) == 0;
    CloseHandle(thread);
    ULONG teb64 = 0;
    ULONG64 peb64 = 0, table = 0;
    if (!known || !read_value(process, reinterpret_cast<std::uintptr_t>(basic.teb) + teb32_teb64_offset, teb64) ||
        !read_value(process, std::uintptr_t{teb64} + teb64_peb_offset, peb64) ||
        !read_value(process, static_cast<std::uintptr_t>(peb64 + peb64_gdi_table_offset), table))
        return 0;
    return static_cast<std::uintptr_t>(table);
}

long long gdi_objects_of(HANDLE process, DWORD thread_id)
{
    std::vector<gdi_handle_entry> entries = gdi_table_at(process, table_from_own_width_peb(process));
    if (entries.empty())
        entries = gdi_table_at(process, table_from_64_bit_peb(process, thread_id));
    if (entries.empty())
        throw probe_failure("the process has no GDI handle table (neither its PEB nor a 64-bit PEB beside it "
                            "names one)");
    long long count = 0;
    for (const auto& e : entries)
        if (e.type != 0)
            ++count;
    return count;
}

struct window_count {
    DWORD pid;
    long long top = 0;
    long long all = 0;
};

BOOL CALLBACK count_child(HWND, LPARAM data)
{
    ++reinterpret_cast<window_count*>(data)->all;
    return TRUE;
}

BOOL CALLBACK count_top(HWND window, LPARAM data)
{
    auto* counts = reinterpret_cast<window_count*>(data);
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    if (pid == counts->pid) {
        ++counts->top;
        ++counts->all;
        EnumChildWindows(window, count_child, data);
    }
    return TRUE;
}

int object_counts(const options& o)
{
    HWND top = target_window(o);
    o.check_all_used();
    DWORD pid = 0;
    const DWORD thread_id = GetWindowThreadProcessId(top, &pid);
    window_count windows{pid};
    EnumWindows(count_top, reinterpret_cast<LPARAM>(&windows));
    emit("pid", static_cast<long long>(pid));
    emit("kernel_handles", kernel_handles_of(pid));
    emit("top_windows", windows.top);
    emit("windows", windows.all);
    HANDLE process = OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, pid);
    if (!process)
        throw probe_failure("cannot open process " + std::to_string(pid));
    emit("gdi_objects", gdi_objects_of(process, thread_id));
    PROCESS_MEMORY_COUNTERS memory{};
    if (GetProcessMemoryInfo(process, &memory, sizeof memory))
        emit("working_set", static_cast<long long>(memory.WorkingSetSize));
    CloseHandle(process);
    return 0;
}
WINPROBE_COMMAND("object-counts",
                 "--title T   kernel handles (system handle list), windows incl. hidden ones, GDI objects "
                 "(its GDI handle table, found through the PEB of either width) and working set of its process",
                 object_counts);

}  // namespace
}  // namespace winprobe
