// pipe_squatter: a process of the same user that tries to take over the
// link between the USB port library and its chip keeper through the reply
// pipe's name. For the program named (its executable's file name), it
// makes a server instance of every name the library could once pick for
// its first keeper from that program's process id, the count 1 and the
// tick count from LEAD to LEAD + SPAN ms after the squatter's start, and
// listens on all of them: a keeper that opens its pipe by such a name
// reaches the squatter instead of the program. Names are made ahead of
// their tick (each takes about a millisecond).
//   pipe_squatter PROGRAM.EXE LEAD_MS SPAN_MS
// Prints "ready N FROM TO NOW" once its N names (ticks FROM to TO) are made,
// "reached NAME" (and "read N", the bytes read) for each instance a
// process opened, then "done".
#include <windows.h>
#include <tlhelp32.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

DWORD process_named(const char* exe)
{
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return 0;
    PROCESSENTRY32 entry{};
    entry.dwSize = sizeof entry;
    DWORD found = 0;
    for (BOOL more = Process32First(snapshot, &entry); more && found == 0; more = Process32Next(snapshot, &entry))
        if (lstrcmpiA(entry.szExeFile, exe) == 0)
            found = entry.th32ProcessID;
    CloseHandle(snapshot);
    return found;
}

struct squatted {
    std::string name;
    HANDLE pipe;
    bool reached;
};

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 4)
        return 2;
    const ULONGLONG started = GetTickCount64();
    DWORD program = 0;
    for (int tries = 0; program == 0 && tries < 2000; ++tries) {
        program = process_named(argv[1]);
        if (program == 0)
            Sleep(5);
    }
    if (program == 0)
        return 3;
    const ULONGLONG from = started + std::strtoull(argv[2], nullptr, 10);
    const ULONGLONG span_ms = std::strtoull(argv[3], nullptr, 10);
    std::vector<squatted> names;
    for (ULONGLONG tick = from; tick < from + span_ms; ++tick) {
        const std::string name = "\\\\.\\pipe\\zelk-chip-keeper-" + std::to_string(program) + "-1-"
                                 + std::to_string(tick);
        HANDLE pipe = CreateNamedPipeA(name.c_str(), PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_NOWAIT,
                                       PIPE_UNLIMITED_INSTANCES, 4096, 4096, 0, nullptr);
        if (pipe != INVALID_HANDLE_VALUE)
            names.push_back({name, pipe, false});
    }
    std::printf("ready %u %llu %llu %llu\n", static_cast<unsigned>(names.size()), from, from + span_ms,
                GetTickCount64());
    std::fflush(stdout);
    while (GetTickCount64() < from + span_ms + 2000) {
        for (squatted& squat : names) {
            if (!squat.reached && !ConnectNamedPipe(squat.pipe, nullptr) && GetLastError() == ERROR_PIPE_CONNECTED) {
                squat.reached = true;
                std::printf("reached %s\n", squat.name.c_str());
            }
            if (squat.reached) {
                char bytes[256];
                DWORD got = 0;
                if (ReadFile(squat.pipe, bytes, sizeof bytes, &got, nullptr) && got > 0)
                    std::printf("read %lu\n", static_cast<unsigned long>(got));
            }
            std::fflush(stdout);
        }
        Sleep(2);
    }
    std::printf("done\n");
    return 0;
}
