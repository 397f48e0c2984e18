#include "keeper_link.h"

#include <windows.h>

#include <cstdlib>
#include <string>

#include "keeper_protocol.h"
#include "pipe_io.h"

namespace zelk::usb {
namespace {

struct keeper_pipes {
    HANDLE requests = nullptr;  // the program writes, the keeper reads
    HANDLE replies = nullptr;   // the keeper writes, the program reads
    unsigned unanswered = 0;    // requests whose replies are still to be read
    bool chip_open = false;     // as the last reply read said
};

keeper_pipes pipes;
SRWLOCK pipes_lock = SRWLOCK_INIT;

void close_handle(HANDLE& handle)
{
    if (handle != nullptr)
        CloseHandle(handle);
    handle = nullptr;
}

void close_pipes(keeper_pipes& link)
{
    close_handle(link.requests);
    close_handle(link.replies);
    link.unanswered = 0;
    link.chip_open = false;
}

std::wstring keeper_path()
{
    HMODULE self = nullptr;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCWSTR>(&keeper_path), &self);
    wchar_t path[MAX_PATH];
    const DWORD length = GetModuleFileNameW(self, path, MAX_PATH);
    if (length == 0 || length >= MAX_PATH)
        return keeper::file_name;
    std::wstring folder(path, length);
    folder.resize(folder.find_last_of(L"\\/") + 1);
    return folder + keeper::file_name;
}

std::string narrow(const std::wstring& text)
{
    std::string bytes;
    for (wchar_t c : text)
        bytes += c < 0x80 ? static_cast<char>(c) : '?';
    return bytes;
}

// The launcher (keeper_protocol.h), with the keeper's two pipe ends alone
// inherited; out of the program's job where the job lets it.
bool run_launcher(const std::wstring& path, HANDLE requests, HANDLE replies, access_said& out)
{
    std::wstring command = L"\"" + path + L"\" launch " + std::to_wstring(reinterpret_cast<ULONG_PTR>(requests))
                           + L" " + std::to_wstring(reinterpret_cast<ULONG_PTR>(replies));
    HANDLE inherited[] = {requests, replies};
    SIZE_T size = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    std::string attribute_bytes(size, '\0');
    auto* attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attribute_bytes.data());
    if (!InitializeProcThreadAttributeList(attributes, 1, 0, &size)
        || !UpdateProcThreadAttribute(attributes, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited, sizeof inherited,
                                      nullptr, nullptr)) {
        out.words.push_back("the chip keeper could not be started (error " + std::to_string(GetLastError())
                            + " making its handle list)");
        return false;
    }
    STARTUPINFOEXW start{};
    start.StartupInfo.cb = sizeof start;
    start.lpAttributeList = attributes;
    PROCESS_INFORMATION started{};
    const DWORD flags = EXTENDED_STARTUPINFO_PRESENT | CREATE_NO_WINDOW | CREATE_BREAKAWAY_FROM_JOB;
    BOOL made = CreateProcessW(path.c_str(), command.data(), nullptr, nullptr, TRUE, flags, nullptr, nullptr,
                               &start.StartupInfo, &started);
    if (!made && GetLastError() == ERROR_ACCESS_DENIED) {
        made = CreateProcessW(path.c_str(), command.data(), nullptr, nullptr, TRUE,
                              flags & ~CREATE_BREAKAWAY_FROM_JOB, nullptr, nullptr, &start.StartupInfo, &started);
        if (made)
            out.notes.push_back("the chip keeper runs inside the program's job, which lets no process leave it: "
                                "if the whole job is ended, a pressed button may stay pressed");
    }
    DeleteProcThreadAttributeList(attributes);
    if (!made) {
        out.words.push_back("the chip keeper " + narrow(path) + " could not be started (error "
                            + std::to_string(GetLastError())
                            + "): put zelk-chip-keeper.exe from the zip beside inpout32.dll. Nothing is pressed");
        return false;
    }
    CloseHandle(started.hThread);
    DWORD status = 1;
    const bool ended = WaitForSingleObject(started.hProcess, 30000) == WAIT_OBJECT_0
                       && GetExitCodeProcess(started.hProcess, &status);
    CloseHandle(started.hProcess);
    if (ended && status == keeper::launched)
        return true;
    out.words.push_back("the chip keeper " + narrow(path) + " could not be started (its launcher "
                        + (ended ? "ended with status " + std::to_string(status) : std::string("did not end"))
                        + "). Nothing is pressed");
    return false;
}

bool start_keeper(keeper_pipes& link, access_said& out)
{
    keeper_pipes theirs;
    if (!CreatePipe(&theirs.requests, &link.requests, nullptr, 0)) {
        out.words.push_back("no pipe to the chip keeper (error " + std::to_string(GetLastError()) + ")");
        return false;
    }
    if (!CreatePipe(&link.replies, &theirs.replies, nullptr, 0)) {
        out.words.push_back("no pipe to the chip keeper (error " + std::to_string(GetLastError()) + ")");
        close_pipes(theirs);
        close_pipes(link);
        return false;
    }
    // The keeper's ends alone are inheritable, and only for this start.
    SetHandleInformation(theirs.requests, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
    SetHandleInformation(theirs.replies, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
    const bool started = run_launcher(keeper_path(), theirs.requests, theirs.replies, out);
    close_pipes(theirs);
    if (!started)
        close_pipes(link);
    return started;
}

bool read_reply(keeper_pipes& link, std::uint8_t& pins, said& words)
{
    keeper::reply head;
    if (!read_all(link.replies, &head, sizeof head))
        return false;
    std::string text(head.text_length, '\0');
    if (!read_all(link.replies, text.data(), head.text_length))
        return false;
    for (std::size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        words.push_back(text.substr(start, end - start));
    pins = head.pins;
    link.chip_open = head.chip_open != 0;
    return true;
}

// The replies of requests sent without waiting (a press byte), in order;
// false when the keeper is gone.
bool collect_replies(keeper_pipes& link, said& words)
{
    for (; link.unanswered > 0; --link.unanswered) {
        std::uint8_t pins = 0xff;
        if (!read_reply(link, pins, words))
            return false;
    }
    return true;
}

// One request, and its reply unless it is a press byte for a chip that is
// set up (the reply is then read at the next request); false when the
// keeper is gone. A chip not yet set up is set up first, waited for.
bool send(keeper_pipes& link, keeper::request asked, std::uint8_t& pins, said& words)
{
    const bool press = asked.what == keeper::operation::write && asked.data != 0xff;
    if (!collect_replies(link, words))
        return false;
    if (press && !link.chip_open) {
        const keeper::request prepare{.what = keeper::operation::prepare, .address = asked.address};
        if (!write_all(link.requests, &prepare, sizeof prepare) || !read_reply(link, pins, words))
            return false;
    }
    const bool wait = !press || !link.chip_open;
    LARGE_INTEGER now;  // the moment the program's hold starts or ends, with the keeper set up
    QueryPerformanceCounter(&now);
    asked.asked_at = now.QuadPart;
    if (!write_all(link.requests, &asked, sizeof asked))
        return false;
    if (!wait) {
        ++link.unanswered;
        return true;
    }
    return read_reply(link, pins, words);
}

class locked {
public:
    locked() { AcquireSRWLockExclusive(&pipes_lock); }
    ~locked() { ReleaseSRWLockExclusive(&pipes_lock); }
    locked(const locked&) = delete;
    locked& operator=(const locked&) = delete;
};

// An access that did not reach a keeper goes to a new one: one that has
// ended (killed, or crashed) costs the access only the new keeper's start.
// A press byte is sent without waiting for the keeper's reply: the program
// times its hold from the moment Out32 returns, and the keeper's way to the
// pins then counts once at each end of the hold, not twice at its start.
// Its reply, with what it has to say, is read at the next access.
std::uint8_t access(const keeper::request& asked, access_said& out)
{
    const locked hold;
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (pipes.requests == nullptr && !start_keeper(pipes, out))
            return 0xff;
        std::uint8_t pins = 0xff;
        if (send(pipes, asked, pins, out.words))
            return pins;
        close_pipes(pipes);
        out.notes.push_back("the chip keeper had ended; a new one is started");
    }
    out.words.push_back("the chip keeper ended before it answered, twice: nothing reaches the chip");
    return 0xff;
}

}  // namespace

void keeper_write(std::uint16_t address, std::uint8_t data, access_said& out)
{
    access({.what = keeper::operation::write, .data = data, .address = address}, out);
}

std::uint8_t keeper_read(std::uint16_t address, access_said& out)
{
    return access({.what = keeper::operation::read, .address = address}, out);
}

void keeper_let_go(bool process_ends, access_said& out)
{
    if (process_ends) {
        if (!TryAcquireSRWLockExclusive(&pipes_lock))
            return;
    } else {
        AcquireSRWLockExclusive(&pipes_lock);
    }
    if (pipes.requests != nullptr) {
        std::uint8_t pins = 0xff;
        send(pipes, {.what = keeper::operation::let_go}, pins, out.words);
        close_pipes(pipes);
    }
    ReleaseSRWLockExclusive(&pipes_lock);
}

}  // namespace zelk::usb
