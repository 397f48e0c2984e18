// simdrive: loads an inpout32.dll by path and calls its entry points, so the
// port simulator can be tested on its own, without zelk_ctrl.
//
//   simdrive DLL out ADDRESS DATA [out ADDRESS DATA]...   Out32 calls
//   simdrive DLL in ADDRESS                                 prints Inp32's result
//   simdrive DLL exports                                    which names resolve
//   simdrive DLL ... trace-lines      lines in the ZELK_PORT_TRACE file, read at
//                                     once in this process (after the calls before it);
//                                     the N-th reading prints trace_lines.N
// Numbers take C syntax (0x278, 632, -1). Output: key=value lines.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

using inp32_fn = short(__stdcall*)(short);
using out32_fn = void(__stdcall*)(short, short);

int count_trace_lines()
{
    char path[1024];
    DWORD n = GetEnvironmentVariableA("ZELK_PORT_TRACE", path, sizeof path);
    if (n == 0 || n >= sizeof path)
        return -1;
    FILE* f = std::fopen(path, "rb");
    if (!f)
        return 0;
    int lines = 0;
    for (int c; (c = std::fgetc(f)) != EOF;)
        lines += c == '\n';
    std::fclose(f);
    return lines;
}

bool parse_number(const char* text, long* out)
{
    char* end = nullptr;
    *out = std::strtol(text, &end, 0);
    return *text != '\0' && *end == '\0';
}

int usage()
{
    std::fputs("usage: simdrive DLL [out ADDRESS DATA | in ADDRESS | exports | trace-lines]...\n", stderr);
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3)
        return usage();
    HMODULE dll = LoadLibraryA(argv[1]);
    if (!dll) {
        std::printf("loaded=0\nerror=%lu\n", GetLastError());
        return 1;
    }
    auto inp = reinterpret_cast<inp32_fn>(reinterpret_cast<void*>(GetProcAddress(dll, "Inp32")));
    auto out = reinterpret_cast<out32_fn>(reinterpret_cast<void*>(GetProcAddress(dll, "Out32")));

    int status = 0;
    int trace_readings = 0;
    for (int i = 2; i < argc;) {
        long address = 0, data = 0;
        if (std::strcmp(argv[i], "exports") == 0) {
            std::printf("Inp32=%d\nOut32=%d\n", inp != nullptr, out != nullptr);
            i += 1;
        } else if (std::strcmp(argv[i], "trace-lines") == 0) {
            std::printf("trace_lines.%d=%d\n", ++trace_readings, count_trace_lines());
            i += 1;
        } else if (std::strcmp(argv[i], "out") == 0 && i + 2 < argc && parse_number(argv[i + 1], &address) &&
                   parse_number(argv[i + 2], &data)) {
            if (!out) {
                std::puts("error=no Out32");
                status = 1;
                break;
            }
            out(static_cast<short>(address), static_cast<short>(data));
            i += 3;
        } else if (std::strcmp(argv[i], "in") == 0 && i + 1 < argc && parse_number(argv[i + 1], &address)) {
            if (!inp) {
                std::puts("error=no Inp32");
                status = 1;
                break;
            }
            std::printf("in.0x%04lx=%d\n", address & 0xffff, static_cast<int>(inp(static_cast<short>(address))));
            i += 2;
        } else {
            FreeLibrary(dll);
            return usage();
        }
    }
    std::fflush(stdout);
    FreeLibrary(dll);
    return status;
}
