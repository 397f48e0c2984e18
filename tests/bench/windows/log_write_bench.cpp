// Cost of one event-log line: formatted write, flush and commit to the
// operating system. Prints the median and the spread over many lines.
// Usage: bench_log_write [LINES]  (writes a scratch log in the current folder)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "event_log.h"

int main(int argc, char** argv)
{
    using clock = std::chrono::steady_clock;
    const int lines = argc > 1 ? std::atoi(argv[1]) : 2000;
    if (lines <= 0) {
        std::fprintf(stderr, "bench_log_write: LINES must be a positive number\n");
        return 2;
    }

    zelk::verbose = true;
    zelk::open_log_file_named("bench_log_write.log");
    std::vector<double> microseconds;
    microseconds.reserve(lines);
    for (int i = 0; i < lines; ++i) {
        const auto start = clock::now();
        zelk::log_write("button #%d pressed on: %d:%d:%d.%d\n", 1 + i % 8, 14, 5, 9, i % 1000);
        microseconds.push_back(std::chrono::duration<double, std::micro>(clock::now() - start).count());
    }
    zelk::close_log_file();
    std::remove("bench_log_write.log");

    std::sort(microseconds.begin(), microseconds.end());
    std::printf("log_write: %d lines, min %.1f us, median %.1f us, p99 %.1f us, max %.1f us\n", lines,
                microseconds.front(), microseconds[lines / 2], microseconds[lines * 99 / 100], microseconds.back());
    return 0;
}
