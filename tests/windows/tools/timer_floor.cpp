// timer_floor INTERVAL [COUNT]: the machine's own timer latency, measured the
// way the program holds a button (a thread timer and a wait for its message),
// with nothing else in the way. Holds INTERVAL ms COUNT times (default: until
// it is ended) and prints one line per hold as it ends:
//     <unix seconds at the hold's end, 6 decimals> <ms held, 3 decimals>
// The tests run it beside the program, so a hold of the program is judged
// against what a plain timer managed at the same time on the same machine.
#include <windows.h>

#include <cstdio>
#include <cstdlib>

namespace {

bool fired = false;

void CALLBACK on_timer(HWND, UINT, UINT_PTR, DWORD)
{
    fired = true;
}

double unix_seconds()
{
    FILETIME ft;
    GetSystemTimePreciseAsFileTime(&ft);
    const unsigned long long ticks = (static_cast<unsigned long long>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
    return static_cast<double>(ticks) / 1e7 - 11644473600.0;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2 || std::atoi(argv[1]) <= 0) {
        std::fprintf(stderr, "usage: timer_floor INTERVAL_MS [COUNT]\n");
        return 2;
    }
    const UINT interval = static_cast<UINT>(std::atoi(argv[1]));
    const long count = argc > 2 ? std::atol(argv[2]) : -1;
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    for (long n = 0; count < 0 || n < count; ++n) {
        LARGE_INTEGER start, end;
        QueryPerformanceCounter(&start);
        fired = false;
        const UINT_PTR timer = SetTimer(nullptr, 0, interval, on_timer);
        if (!timer) {
            std::fprintf(stderr, "SetTimer failed: %lu\n", GetLastError());
            return 1;
        }
        MSG message;
        while (!fired && GetMessageA(&message, nullptr, WM_TIMER, WM_TIMER) > 0)
            DispatchMessageA(&message);
        QueryPerformanceCounter(&end);
        KillTimer(nullptr, timer);
        std::printf("%.6f %.3f\n", unix_seconds(),
                    static_cast<double>(end.QuadPart - start.QuadPart) * 1000.0 / static_cast<double>(frequency.QuadPart));
        std::fflush(stdout);
    }
    return 0;
}
