// A test tool, preloaded into the Linux program (LD_PRELOAD): its wall clock
// stands still at ZELK_TEST_WALL_CLOCK_MS (milliseconds since the Unix
// epoch), so runs started apart read the same millisecond, as two runs of a
// script that starts them together may. The monotonic clock of the hold is
// left alone, and so is the program itself: the product knows nothing of it.
#include <dlfcn.h>
#include <time.h>

#include <cstdlib>

extern "C" int clock_gettime(clockid_t clock, timespec* now) noexcept
{
    using clock_reader = int (*)(clockid_t, timespec*);
    static const auto real = reinterpret_cast<clock_reader>(dlsym(RTLD_NEXT, "clock_gettime"));
    const char* fixed = std::getenv("ZELK_TEST_WALL_CLOCK_MS");
    if (clock != CLOCK_REALTIME || fixed == nullptr)
        return real(clock, now);
    const long long milliseconds = std::strtoll(fixed, nullptr, 10);
    now->tv_sec = static_cast<time_t>(milliseconds / 1000);
    now->tv_nsec = static_cast<long>(milliseconds % 1000) * 1'000'000;
    return 0;
}
