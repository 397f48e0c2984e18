#include "keeper_link.h"

#include <windows.h>
#include <bcrypt.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "hex_text.h"
#include "keeper_protocol.h"
#include "pipe_io.h"

namespace zelk::usb {
namespace {

// How long the program waits for the keeper's answer. Longer than anything
// the keeper does for one access: opening the chip (the driver's list and
// FT_Open) and setting it up, or a release, each with at most one write
// that runs out of its 1 s time-out (a release's 25 ms of tries before it),
// with room for a loaded machine; the same patience as the Wine port
// library's with its keeper. A keeper silent for longer has stopped (a
// suspended process) or hangs: it is ended, and a new one takes the chip.
// Short enough that a press a stopped keeper stretched ends while the user
// still waits.
constexpr ULONGLONG answer_patience_ms = 5000;

struct keeper_pipes {
    HANDLE requests = nullptr;  // the program writes, the keeper reads
    HANDLE replies = nullptr;   // the keeper writes, the program reads (overlapped on the program's end)
    HANDLE process = nullptr;   // the keeper, as its launcher started it: ended when it stops answering
    unsigned unanswered = 0;    // requests whose replies are still to be read
    bool chip_open = false;     // as the last reply read said
    std::uint16_t address = 0;  // the port of the last access, for a new keeper's set-up
};

keeper_pipes pipes;
SRWLOCK pipes_lock = SRWLOCK_INIT;
// Changes whenever the link's keeper is replaced or let go of, so that the
// watch (below) never replaces a keeper that is no longer the link's.
LONG link_generation = 0;
bool letting_go = false;
// What the watch had to say, told with the next access.
access_said watch_said;

// What came of a request.
enum class heard { answered, gone, silent };

heard heard_of(read_outcome read)
{
    return read == read_outcome::whole ? heard::answered
                                       : read == read_outcome::broken ? heard::gone : heard::silent;
}

void close_handle(HANDLE& handle)
{
    if (handle != nullptr)
        CloseHandle(handle);
    handle = nullptr;
}

void close_pipes(keeper_pipes& link)
{
    InterlockedIncrement(&link_generation);
    close_handle(link.requests);
    close_handle(link.replies);
    close_handle(link.process);
    link.unanswered = 0;
    link.chip_open = false;
}

std::wstring wide_hex_digits(const unsigned char* bytes, std::size_t count)
{
    static constexpr wchar_t digits[] = L"0123456789abcdef";
    std::wstring text;
    for (std::size_t i = 0; i < count; ++i) {
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 0xf];
    }
    return text;
}

// The keeper's end of the replies: a named pipe of this link alone, so that
// the program's end can be read with a time-out (anonymous pipes cannot).
// Its name is 128 random bits, which no other process can guess to make the
// pipe first or to reach it; one instance, no remote client, and both ends
// are checked to be this process's, so that nothing came between making
// the pipe and opening it. The keeper inherits the end opened here.
bool make_reply_pipe(HANDLE& ours, HANDLE& theirs, said& words)
{
    unsigned char random[16];
    if (const NTSTATUS status = BCryptGenRandom(nullptr, random, sizeof random, BCRYPT_USE_SYSTEM_PREFERRED_RNG);
        status < 0) {
        words.push_back("no pipe to the chip keeper (no random name: status " + std::to_string(status) + ")");
        return false;
    }
    const std::wstring name = L"\\\\.\\pipe\\zelk-chip-keeper-" + wide_hex_digits(random, sizeof random);
    ours = CreateNamedPipeW(name.c_str(), PIPE_ACCESS_INBOUND | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
                            PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1, 4096,
                            4096, 0, nullptr);
    if (ours == INVALID_HANDLE_VALUE) {
        ours = nullptr;
        words.push_back("no pipe to the chip keeper (error " + std::to_string(GetLastError()) + ")");
        return false;
    }
    // Identification at most: a server end this is not could not act as this program.
    theirs = CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL | SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION, nullptr);
    if (theirs == INVALID_HANDLE_VALUE) {
        theirs = nullptr;
        words.push_back("no pipe to the chip keeper (error " + std::to_string(GetLastError()) + ")");
        close_handle(ours);
        return false;
    }
    ULONG client = 0, server = 0;
    if (GetNamedPipeClientProcessId(ours, &client) && client == GetCurrentProcessId()
        && GetNamedPipeServerProcessId(theirs, &server) && server == GetCurrentProcessId())
        return true;
    words.push_back("no pipe to the chip keeper: another process reached it (" + std::to_string(client) + ", "
                    + std::to_string(server) + "). Nothing is pressed");
    close_handle(theirs);
    close_handle(ours);
    return false;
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

// The launcher (keeper_protocol.h), with the keeper's two pipe ends and
// the handle of this process alone inherited; out of the program's job
// where the job lets it.
bool run_launcher(const std::wstring& path, HANDLE requests, HANDLE replies, HANDLE program, access_said& out)
{
    HANDLE inherited[] = {requests, replies, program};
    std::wstring command = L"\"" + path + L"\" launch";
    for (HANDLE handle : inherited)
        command += L" " + std::to_wstring(reinterpret_cast<ULONG_PTR>(handle));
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
    // Waited for no longer than the keeper's answers: a file that is no
    // launcher (or one that hangs) costs an access the library's patience,
    // no more, and is ended, as this library started it.
    DWORD status = 1;
    const bool ended = WaitForSingleObject(started.hProcess, static_cast<DWORD>(answer_patience_ms)) == WAIT_OBJECT_0
                       && GetExitCodeProcess(started.hProcess, &status);
    if (!ended)
        TerminateProcess(started.hProcess, 1);
    CloseHandle(started.hProcess);
    if (ended && status == keeper::launched)
        return true;
    out.words.push_back("the chip keeper " + narrow(path) + " could not be started (its launcher "
                        + (ended ? "ended with status " + std::to_string(status)
                                 : "did not end within " + std::to_string(answer_patience_ms / 1000) + " s")
                        + "). Nothing is pressed");
    return false;
}

std::string not_started(heard got)
{
    return got == heard::silent ? "the chip keeper did not start within " + std::to_string(answer_patience_ms / 1000)
                                      + " s: nothing reaches the chip"
                                : "the chip keeper ended as it started: nothing reaches the chip";
}

// The launcher's handle of the keeper, then the keeper's greeting, each
// within the library's patience. A keeper that never greets holds nothing
// yet: when it runs it finds its pipes closed and ends.
bool hear_keeper(keeper_pipes& link, access_said& out)
{
    keeper::launched_keeper note;
    heard got = heard_of(read_all_by(link.replies, &note, sizeof note, GetTickCount64() + answer_patience_ms));
    if (got != heard::answered) {
        out.words.push_back(not_started(got));
        return false;
    }
    link.process = reinterpret_cast<HANDLE>(static_cast<ULONG_PTR>(note.handle));
    keeper::greeting hello;
    got = heard_of(read_all_by(link.replies, &hello, sizeof hello, GetTickCount64() + answer_patience_ms));
    if (got != heard::answered) {
        out.words.push_back(not_started(got));
        return false;
    }
    if (hello.keeper == GetProcessId(link.process))
        return true;
    out.words.push_back("the chip keeper's greeting names process " + std::to_string(hello.keeper)
                        + ", not the one its launcher started: nothing reaches the chip");
    return false;
}

void watch_keeper();

bool start_keeper(keeper_pipes& link, access_said& out)
{
    keeper_pipes theirs;
    // Neither of the program's ends is ever inheritable: a child the program
    // starts must never hold the requests open (the keeper would not see the
    // program end) nor the replies.
    if (!CreatePipe(&theirs.requests, &link.requests, nullptr, 0)) {
        out.words.push_back("no pipe to the chip keeper (error " + std::to_string(GetLastError()) + ")");
        return false;
    }
    if (!make_reply_pipe(link.replies, theirs.replies, out.words)) {
        close_pipes(theirs);
        close_pipes(link);
        return false;
    }
    // The keeper's ends alone are inheritable, and only for this start.
    SetHandleInformation(theirs.requests, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
    SetHandleInformation(theirs.replies, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
    // This process, for the keeper to tell whether the program still runs
    // and for the launcher to hand it the keeper's handle.
    HANDLE program = nullptr;
    if (!DuplicateHandle(GetCurrentProcess(), GetCurrentProcess(), GetCurrentProcess(), &program,
                         SYNCHRONIZE | PROCESS_DUP_HANDLE, TRUE, 0)) {
        out.words.push_back("the chip keeper could not be started (error " + std::to_string(GetLastError())
                            + " giving it this program's handle). Nothing is pressed");
        close_pipes(theirs);
        close_pipes(link);
        return false;
    }
    const bool started = run_launcher(keeper_path(), theirs.requests, theirs.replies, program, out);
    CloseHandle(program);
    close_pipes(theirs);
    if (!started || !hear_keeper(link, out)) {
        close_pipes(link);
        return false;
    }
    watch_keeper();
    return true;
}

// One reply, within the keeper's patience.
heard read_reply(keeper_pipes& link, std::uint8_t& pins, said& words)
{
    const ULONGLONG deadline = GetTickCount64() + answer_patience_ms;
    keeper::reply head;
    if (const heard got = heard_of(read_all_by(link.replies, &head, sizeof head, deadline)); got != heard::answered)
        return got;
    std::string text(head.text_length, '\0');
    if (const heard got = heard_of(read_all_by(link.replies, text.data(), head.text_length, deadline));
        got != heard::answered)
        return got;
    for (std::size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        words.push_back(text.substr(start, end - start));
    pins = head.pins;
    link.chip_open = head.chip_open != 0;
    return heard::answered;
}

// The replies of requests sent without waiting (a press byte), in order.
heard collect_replies(keeper_pipes& link, said& words)
{
    for (; link.unanswered > 0; --link.unanswered) {
        std::uint8_t pins = 0xff;
        if (const heard got = read_reply(link, pins, words); got != heard::answered)
            return got;
    }
    return heard::answered;
}

std::int64_t performance_counter()
{
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return now.QuadPart;
}

bool is_press(const keeper::request& asked)
{
    return asked.what == keeper::operation::write && asked.data != 0xff;
}

// One request, and its reply unless it is a press byte for a chip that is
// set up (the reply is then read at the next request). A chip not yet set
// up is set up first, waited for. `delivered`: the request itself reached
// the keeper's pipe.
heard send(keeper_pipes& link, keeper::request asked, std::uint8_t& pins, said& words, bool& delivered)
{
    delivered = false;
    const bool press = is_press(asked);
    if (asked.what != keeper::operation::let_go)
        link.address = asked.address;
    // The moment the program's hold ends (or starts): as it asks, before
    // the reply of a press byte the chip took late is waited for, so that
    // the wait does not count twice.
    asked.asked_at = performance_counter();
    if (const heard got = collect_replies(link, words); got != heard::answered)
        return got;
    if (press && !link.chip_open) {
        const keeper::request prepare{.what = keeper::operation::prepare, .address = asked.address};
        if (!write_all(link.requests, &prepare, sizeof prepare))
            return heard::gone;
        if (const heard got = read_reply(link, pins, words); got != heard::answered)
            return got;
        asked.asked_at = performance_counter();  // the hold starts once the chip is set up
    }
    const bool wait = !press || !link.chip_open;
    if (!write_all(link.requests, &asked, sizeof asked))
        return heard::gone;
    delivered = true;
    if (!wait) {
        ++link.unanswered;
        return heard::answered;
    }
    return read_reply(link, pins, words);
}

std::string patience_text()
{
    return "the chip keeper did not answer within " + std::to_string(answer_patience_ms / 1000) + " s (stopped?)";
}

// A keeper that stopped answering is ended for good, and its end waited
// for, so that the driver has closed its handle of the chip before a new
// keeper opens it. What the user is told.
std::string end_silent_keeper(keeper_pipes& link)
{
    if (link.process == nullptr)
        return patience_text() + " and cannot be ended: a new one is started, which may find the chip in use";
    if (!TerminateProcess(link.process, 1) && WaitForSingleObject(link.process, 0) != WAIT_OBJECT_0)
        return patience_text() + " and could not be ended (error " + std::to_string(GetLastError())
               + "): a new one is started, which may find the chip in use";
    if (WaitForSingleObject(link.process, static_cast<DWORD>(answer_patience_ms)) != WAIT_OBJECT_0)
        return patience_text() + " and did not end when ended: a new one is started, which may find the chip "
                                 "in use";
    return patience_text() + "; it was ended, and a new one is started (every line high as it sets the chip up)";
}

class locked {
public:
    locked() { AcquireSRWLockExclusive(&pipes_lock); }
    ~locked() { ReleaseSRWLockExclusive(&pipes_lock); }
    locked(const locked&) = delete;
    locked& operator=(const locked&) = delete;
};

void take_watch_said(access_said& out)
{
    for (std::string& text : watch_said.notes)
        out.notes.push_back(std::move(text));
    for (std::string& text : watch_said.words)
        out.words.push_back(std::move(text));
    watch_said = {};
}

// A keeper that ended by itself (killed, or crashed) while it held the
// chip is replaced at once, not at the program's next access: the new
// keeper's set-up makes every line high, which ends a press the dead one
// held. Nothing the program asked is sent again: a press whose outcome is
// unknown is never written twice. A keeper that held no chip is replaced
// at the next access, as before. What there is to say comes with the next
// access.
// The watch never waits in the link's lock: it tries it, 1 ms apart, so
// that wherever it waits it holds no lock and is in no lock's list of
// waiters, and can be ended there (end_watch).
class locked_by_watch {
public:
    locked_by_watch()
    {
        while (!TryAcquireSRWLockExclusive(&pipes_lock))
            Sleep(1);
    }
    ~locked_by_watch() { ReleaseSRWLockExclusive(&pipes_lock); }
    locked_by_watch(const locked_by_watch&) = delete;
    locked_by_watch& operator=(const locked_by_watch&) = delete;
};

void replace_ended_keeper(LONG generation)
{
    const locked_by_watch hold;
    if (letting_go || generation != link_generation)
        return;  // let go of, or already replaced by an access that found it gone
    const bool held_chip = pipes.chip_open;
    const std::uint16_t address = pipes.address;
    close_pipes(pipes);
    watch_said.notes.push_back("the chip keeper had ended; a new one is started");
    if (!held_chip || !start_keeper(pipes, watch_said))
        return;
    std::uint8_t pins = 0xff;
    bool delivered = false;
    if (send(pipes, {.what = keeper::operation::prepare, .address = address}, pins, watch_said.words, delivered)
        != heard::answered)
        close_pipes(pipes);
}

// The watch: a thread of its own that waits on the keeper's process and
// replaces it when it ends (replace_ended_keeper). It is told of each new
// keeper, and ended as the library is let go of.
struct keeper_watch {
    HANDLE thread = nullptr;
    HANDLE changed = nullptr;  // auto: the link has another keeper
};

keeper_watch watch;

DWORD WINAPI watch_keepers(void*)
{
    for (;;) {
        HANDLE keeper = nullptr;
        LONG generation = 0;
        {
            const locked_by_watch hold;
            generation = link_generation;
            if (pipes.process != nullptr)
                DuplicateHandle(GetCurrentProcess(), pipes.process, GetCurrentProcess(), &keeper, SYNCHRONIZE, FALSE,
                                0);
        }
        const HANDLE waits[] = {watch.changed, keeper};
        const DWORD woke = WaitForMultipleObjects(keeper != nullptr ? 2 : 1, waits, FALSE, INFINITE);
        if (keeper != nullptr)
            CloseHandle(keeper);
        if (woke == WAIT_OBJECT_0 + 1)
            replace_ended_keeper(generation);
        else if (woke != WAIT_OBJECT_0)
            Sleep(1);  // a wait that failed is not a loop of its own
    }
}

// Called with the link locked, for each new keeper; the watch is started
// with the first. Without it a keeper that dies is replaced at the next access.
void watch_keeper()
{
    if (watch.thread == nullptr) {
        watch.changed = CreateEventW(nullptr, FALSE, FALSE, nullptr);
        if (watch.changed == nullptr)
            return;
        watch.thread = CreateThread(nullptr, 0, watch_keepers, nullptr, 0, nullptr);
        if (watch.thread == nullptr)
            return;
    }
    SetEvent(watch.changed);
}

// As the library is let go of (FreeLibrary), with the link locked: the
// watch then holds no lock and waits (in a wait or a sleep), and is ended
// there, so that it never runs this library's code again, which is
// unloaded as soon as DllMain returns. A thread asked to end by itself
// would return into that code after saying so, and its end waits for the
// loader's lock, which is held here.
void end_watch()
{
    if (watch.thread == nullptr)
        return;
    if (TerminateThread(watch.thread, 0))
        WaitForSingleObject(watch.thread, static_cast<DWORD>(answer_patience_ms));
    CloseHandle(watch.thread);
    CloseHandle(watch.changed);
    watch = {};
}

// An access that did not reach a keeper goes to a new one: one that has
// ended (killed, or crashed) costs the access only the new keeper's start.
// One that stopped answering (a suspended process) is ended after the
// keeper's patience, and the access goes to a new keeper, which sets every
// line high as it sets the chip up: a press a stopped keeper holds ends
// there, and a release is written. A press byte that met a silent keeper,
// or reached one that then ended, is not written: the new keeper sets the
// chip up alone, since a press seconds late is worse than none and one
// whose outcome is unknown may not be written twice. Either way the
// program goes on, as it does after any access the library could not
// make, and is told.
// A press byte is sent without waiting for the keeper's reply: the program
// times its hold from the moment Out32 returns, and the keeper's way to the
// pins then counts once at each end of the hold, not twice at its start.
// Its reply, with what it has to say, is read at the next access.
std::uint8_t access(keeper::request asked, access_said& out)
{
    const locked hold;
    take_watch_said(out);
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (pipes.requests == nullptr && !start_keeper(pipes, out))
            return 0xff;
        std::uint8_t pins = 0xff;
        bool delivered = false;
        const heard got = send(pipes, asked, pins, out.words, delivered);
        if (got == heard::answered)
            return pins;
        if (got == heard::gone) {
            out.notes.push_back("the chip keeper had ended; a new one is started");
            if (delivered && is_press(asked)) {
                out.words.push_back("the chip keeper ended as it took the press, " + hex_text(asked.data, 2)
                                    + ", which is not written again");
                asked = {.what = keeper::operation::prepare, .address = asked.address};
            }
        } else {
            std::string told = end_silent_keeper(pipes);
            if (is_press(asked)) {
                told += "; the press, " + hex_text(asked.data, 2) + ", came too late and was not written";
                asked = {.what = keeper::operation::prepare, .address = asked.address};
            }
            out.words.push_back(told);
        }
        close_pipes(pipes);
    }
    out.words.push_back("the chip keeper ended or stopped answering before it answered, twice: nothing reaches "
                        "the chip");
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
    letting_go = true;
    take_watch_said(out);
    if (pipes.requests != nullptr) {
        std::uint8_t pins = 0xff;
        bool delivered = false;
        // A keeper silent now is left as it is, not ended: no process may be
        // started under the loader's lock to take its place, and, once the
        // pipe is closed here, the keeper lets go of the chip (every line
        // high) as soon as it runs again, as it does when a program is killed.
        if (send(pipes, {.what = keeper::operation::let_go}, pins, out.words, delivered) == heard::silent)
            out.words.push_back(patience_text() + " as the library was let go of: it sets every line high and "
                                                  "ends when it runs again");
        // At the process's end the pipes close with it: the keeper, which
        // has released, ends then. Closed here, its end would wake the
        // watch, whose thread Wine may not have stopped yet, while the
        // library's runtime is being taken down.
        if (!process_ends)
            close_pipes(pipes);
    }
    // At the process's end the watch's thread is gone already.
    if (!process_ends)
        end_watch();
    ReleaseSRWLockExclusive(&pipes_lock);
}

}  // namespace zelk::usb
