// zelk-chip-keeper.exe: the process that owns the USB chip for one program
// using inpout32.dll (keeper_link.cpp starts it at the program's first
// access). It makes each access the program asks for over its pipe, and
// when the program's end of the pipe closes, however the program ended
// (TerminateProcess and a crash included), it writes 255 and closes the
// chip: no button is left pressed by a program that was killed.
//
// It is started by a launcher (the same file, "launch") that ends at once,
// so that it is no descendant of the program: ending the program's process
// tree leaves it running. The launcher hands the program the keeper's
// process handle, which the library watches and alone may end. It stays no longer than its program. A keeper
// that stops answering (suspended) is ended by the library, which starts
// another; one suspended after its program has ended sets every line high
// as soon as it runs again, and writes no press the program asked for
// before it ended.
#include <windows.h>
#include <timeapi.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <type_traits>

#include "chip_port.h"
#include "keeper_protocol.h"
#include "pipe_io.h"

namespace {

using namespace zelk::usb;

HANDLE handle_of(const char* text)
{
    return reinterpret_cast<HANDLE>(static_cast<ULONG_PTR>(std::strtoull(text, nullptr, 10)));
}

bool send_reply(HANDLE replies, std::uint8_t pins, bool chip_open, const said& words)
{
    std::string text;
    for (const std::string& line : words)
        text += line + '\n';
    if (text.size() > 0xffff)
        text.resize(0xffff);
    const keeper::reply head{.pins = pins, .chip_open = static_cast<std::uint8_t>(chip_open ? 1 : 0),
                             .text_length = static_cast<std::uint16_t>(text.size())};
    return write_all(replies, &head, sizeof head) && write_all(replies, text.data(), static_cast<DWORD>(text.size()));
}

// A press byte read after its program ended was asked before the keeper
// was stopped or held up (a suspended keeper resumed after its program was
// killed): written now, it would press a button no one holds any more.
bool program_has_ended(HANDLE program)
{
    return WaitForSingleObject(program, 0) == WAIT_OBJECT_0;
}

// One access after another until the program's end of the pipe closes,
// then every line high and the chip closed.
int keep(HANDLE requests, HANDLE replies, HANDLE program)
{
    // The release's tries 2 ms apart need the system timer's finest step.
    timeBeginPeriod(1);
    const keeper::greeting hello{.keeper = GetCurrentProcessId()};
    const bool greeted = write_all(replies, &hello, sizeof hello);
    keeper::request asked;
    while (greeted && read_all(requests, &asked, sizeof asked)) {
        said words;
        std::uint8_t pins = 0xff;
        if (asked.what == keeper::operation::write) {
            if (asked.data == 0xff || !program_has_ended(program))
                write_port(asked.address, asked.data, asked.asked_at, words);
        } else if (asked.what == keeper::operation::read) {
            pins = read_port(asked.address, words);
        } else if (asked.what == keeper::operation::prepare) {
            prepare_port(asked.address, words);
        } else {
            release_chip(false, words);
        }
        if (!send_reply(replies, pins, chip_is_open(), words))
            break;
    }
    said words;  // no one is left to tell
    release_chip(false, words);
    return 0;
}

// Hands the program the keeper's process handle, as its CreateProcess gave
// it (keeper_protocol.h), on the replies pipe before the keeper can greet.
bool hand_over(HANDLE keeper, HANDLE program, HANDLE replies)
{
    HANDLE theirs = nullptr;
    if (!DuplicateHandle(GetCurrentProcess(), keeper, program, &theirs,
                         PROCESS_TERMINATE | SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, 0))
        return false;
    const keeper::launched_keeper note{.handle = static_cast<std::uint64_t>(reinterpret_cast<ULONG_PTR>(theirs))};
    return write_all(replies, &note, sizeof note);
}

// The attribute list of one attribute that CreateProcessW reads: deleted and
// freed however the launch ends.
struct attribute_list_deleter {
    void operator()(LPPROC_THREAD_ATTRIBUTE_LIST list) const noexcept
    {
        DeleteProcThreadAttributeList(list);
        std::free(list);
    }
};
using attribute_list = std::unique_ptr<std::remove_pointer_t<LPPROC_THREAD_ATTRIBUTE_LIST>, attribute_list_deleter>;

// An initialised list with room for one attribute; empty when it cannot be made.
attribute_list one_attribute_list()
{
    SIZE_T size = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    auto* bytes = static_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(std::malloc(size));
    if (bytes == nullptr)
        return nullptr;
    if (!InitializeProcThreadAttributeList(bytes, 1, 0, &size)) {
        std::free(bytes);  // never initialised: nothing to delete
        return nullptr;
    }
    return attribute_list(bytes);
}

// Starts the keeper with the two pipe ends and a SYNCHRONIZE handle of the
// program alone inherited, out of the program's job where the job allows
// it, hands the program the keeper's handle, and ends.
int launch(char** handles)
{
    wchar_t self[MAX_PATH];
    const DWORD length = GetModuleFileNameW(nullptr, self, MAX_PATH);
    if (length == 0 || length >= MAX_PATH)
        return 2;
    const HANDLE requests = handle_of(handles[0]), replies = handle_of(handles[1]), program = handle_of(handles[2]);
    HANDLE watching = nullptr;  // the keeper's: it may wait on the program, nothing more
    if (!DuplicateHandle(GetCurrentProcess(), program, GetCurrentProcess(), &watching, SYNCHRONIZE, TRUE, 0))
        return 5;
    HANDLE inherited[] = {requests, replies, watching};
    std::wstring command = L"\"" + std::wstring(self) + L"\" keep";
    for (HANDLE handle : inherited)
        command += L" " + std::to_wstring(reinterpret_cast<ULONG_PTR>(handle));
    const attribute_list attributes = one_attribute_list();
    if (!attributes
        || !UpdateProcThreadAttribute(attributes.get(), 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited,
                                      sizeof inherited, nullptr, nullptr))
        return 3;
    STARTUPINFOEXW start{};
    start.StartupInfo.cb = sizeof start;
    start.lpAttributeList = attributes.get();
    PROCESS_INFORMATION started{};
    // Suspended until the program holds its handle: the keeper's greeting comes after it.
    const DWORD flags = EXTENDED_STARTUPINFO_PRESENT | CREATE_NO_WINDOW | CREATE_BREAKAWAY_FROM_JOB | CREATE_SUSPENDED;
    BOOL made = CreateProcessW(self, command.data(), nullptr, nullptr, TRUE, flags, nullptr, nullptr,
                               &start.StartupInfo, &started);
    if (!made && GetLastError() == ERROR_ACCESS_DENIED)  // a job that lets nothing break away: the library says it
        made = CreateProcessW(self, command.data(), nullptr, nullptr, TRUE, flags & ~CREATE_BREAKAWAY_FROM_JOB,
                              nullptr, nullptr, &start.StartupInfo, &started);
    if (!made)
        return 4;
    if (!hand_over(started.hProcess, program, replies)) {
        TerminateProcess(started.hProcess, 1);
        return 6;
    }
    ResumeThread(started.hThread);
    CloseHandle(started.hThread);
    CloseHandle(started.hProcess);
    return static_cast<int>(keeper::launched);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc == 5 && std::strcmp(argv[1], keeper::keep_word) == 0)
        return keep(handle_of(argv[2]), handle_of(argv[3]), handle_of(argv[4]));
    if (argc == 5 && std::strcmp(argv[1], keeper::launch_word) == 0)
        return launch(argv + 2);
    return 2;
}
