// Cost of the guardian that releases a button should the program vanish:
// what it adds before the press byte (socket pair, fork, the arm's round
// trip) and what it costs after the release (its word, the wait for its
// end). Prints min, median, 95th percentile and max in milliseconds over
// many presses.
// Usage: bench_guardian [PRESSES]   (a scratch descriptor stands for the port)
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "monotonic_time.h"
#include "release_guardian.h"

namespace {

using clock_type = std::chrono::steady_clock;

int write_nothing(int, std::uint8_t) noexcept
{
    return 0;
}

double milliseconds(clock_type::duration span)
{
    return std::chrono::duration<double, std::milli>(span).count();
}

void print_row(const char* name, std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const auto at = [&](double share) { return values[static_cast<std::size_t>(share * (values.size() - 1))]; };
    std::printf("| %s | %.3f | %.3f | %.3f | %.3f |\n", name, values.front(), at(0.5), at(0.95), values.back());
}

}  // namespace

int main(int argc, char** argv)
{
    const int presses = argc > 1 ? std::atoi(argv[1]) : 1000;
    if (presses <= 0) {
        std::fprintf(stderr, "bench_guardian: PRESSES must be a positive number\n");
        return 2;
    }
    const int port = open("/dev/null", O_RDWR | O_CLOEXEC);
    std::vector<double> before_press, after_release;
    for (int i = 0; i < presses; ++i) {
        zelk::release_guardian guardian;
        const auto started = clock_type::now();
        if (!guardian.start(port, write_nothing)) {
            std::perror("bench_guardian");
            return 1;
        }
        // Armed as a press arms it: watching the program, then given its
        // dead-man's deadline once the press byte is written.
        if (!guardian.arm(std::nullopt, getpid())) {
            std::fputs("bench_guardian: the guardian did not answer\n", stderr);
            return 1;
        }
        guardian.set_deadline(zelk::later_by(zelk::monotonic_now(), 100 + zelk::guardian_margin_ms));
        const auto armed = clock_type::now();
        guardian.stand_down();
        const auto ended = clock_type::now();
        before_press.push_back(milliseconds(armed - started));
        after_release.push_back(milliseconds(ended - armed));
    }
    std::printf("%d presses (ms)\n\n| guardian | min | median | p95 | max |\n|---|---|---|---|---|\n", presses);
    print_row("start and arm (before the press byte)", before_press);
    print_row("stand down and reap (after the release)", after_release);
    return 0;
}
