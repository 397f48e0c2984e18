// port_calls: loads an inpout32.dll by path and makes the calls its
// arguments name, in order, so the USB port library is tried the way any
// program might use it, not only as zelk_ctrl does:
//   port_calls DLL [out ADDRESS DATA | in ADDRESS | sleep MS | job KIND | endjob | spawn | tick | free]...
// `job` puts the process in a new job that kills its processes when its
// last handle closes, letting them break away (KIND breakaway) or not
// (strict); `endjob` ends every process of that job, this one included, as
// a service manager or a sandbox ends its jobs.
// `spawn` starts a child (port_calls with the same library, sleeping 10 s)
// that inherits every inheritable handle of this process, as a program's
// helper may, and prints spawned=1.
// `tick` prints tick=GetTickCount64().
// `in` prints in.0xADDRESS=0xPINS. Without `free` the process ends with the
// library still loaded (the end of the process lets it go).
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char** argv)
{
    using inp32_function = short(__stdcall*)(short);
    using out32_function = void(__stdcall*)(short, short);
    if (argc < 2)
        return 2;
    HMODULE library = LoadLibraryA(argv[1]);
    if (library == nullptr) {
        std::printf("loaded=0\n");
        return 1;
    }
    auto inp32 = reinterpret_cast<inp32_function>(reinterpret_cast<void (*)()>(GetProcAddress(library, "Inp32")));
    auto out32 = reinterpret_cast<out32_function>(reinterpret_cast<void (*)()>(GetProcAddress(library, "Out32")));
    HANDLE job = nullptr;
    for (int i = 2; i < argc; ++i) {
        if (std::strcmp(argv[i], "out") == 0 && i + 2 < argc) {
            out32(static_cast<short>(std::strtol(argv[i + 1], nullptr, 0)),
                  static_cast<short>(std::strtol(argv[i + 2], nullptr, 0)));
            i += 2;
        } else if (std::strcmp(argv[i], "in") == 0 && i + 1 < argc) {
            const long address = std::strtol(argv[i + 1], nullptr, 0);
            std::printf("in.0x%04lx=0x%02x\n", address & 0xffff,
                        static_cast<unsigned>(static_cast<unsigned short>(inp32(static_cast<short>(address)))));
            i += 1;
        } else if (std::strcmp(argv[i], "sleep") == 0 && i + 1 < argc) {
            Sleep(static_cast<DWORD>(std::strtoul(argv[i + 1], nullptr, 0)));
            i += 1;
        } else if (std::strcmp(argv[i], "job") == 0 && i + 1 < argc) {
            job = CreateJobObjectW(nullptr, nullptr);
            JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
            limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
            if (std::strcmp(argv[i + 1], "breakaway") == 0)
                limits.BasicLimitInformation.LimitFlags |= JOB_OBJECT_LIMIT_BREAKAWAY_OK;
            const bool made = job != nullptr
                              && SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits)
                              && AssignProcessToJobObject(job, GetCurrentProcess());
            std::printf("job=%d\n", made ? 1 : 0);
            i += 1;
        } else if (std::strcmp(argv[i], "endjob") == 0) {
            std::fflush(stdout);
            TerminateJobObject(job, 9);
        } else if (std::strcmp(argv[i], "spawn") == 0) {
            char self[MAX_PATH];
            GetModuleFileNameA(nullptr, self, MAX_PATH);
            char command[3 * MAX_PATH];
            std::snprintf(command, sizeof command, "\"%s\" \"%s\" sleep 10000", self, argv[1]);
            STARTUPINFOA start{};
            start.cb = sizeof start;
            PROCESS_INFORMATION started{};
            const bool made = CreateProcessA(nullptr, command, nullptr, nullptr, TRUE, 0, nullptr, nullptr, &start,
                                             &started);
            if (made) {
                CloseHandle(started.hThread);
                CloseHandle(started.hProcess);
            }
            std::printf("spawned=%d\n", made ? 1 : 0);
        } else if (std::strcmp(argv[i], "tick") == 0) {
            std::printf("tick=%llu\n", GetTickCount64());
        } else if (std::strcmp(argv[i], "free") == 0) {
            FreeLibrary(library);
            std::printf("freed=1\n");
        } else {
            return 2;
        }
        std::fflush(stdout);
    }
    return 0;
}
