// The one rule for a refused release: tried again every 2 ms for 25 ms,
// never again once the device has gone, and never given up before a
// second try however slow the first one was.
#include "raw_release.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

namespace zelk {
namespace {

using std::chrono::milliseconds;

// A device whose answers to the release are `answers` in turn (the last
// one repeated), each taking `slowness`.
struct scripted_device {
    std::vector<int> answers;
    milliseconds slowness{0};
    int tries = 0;

    int write_255()
    {
        std::this_thread::sleep_for(slowness);
        const int answer = answers[std::min<std::size_t>(tries, answers.size() - 1)];
        ++tries;
        return answer;
    }
};

struct retry_case {
    const char* name;
    std::vector<int> answers;
    milliseconds slowness;
    int expected_error;
    int expected_tries;  // 0: at least two, as many as the span allows
};

std::ostream& operator<<(std::ostream& out, const retry_case& c) { return out << c.name; }

class RetryRelease : public ::testing::TestWithParam<retry_case> {};

TEST_P(RetryRelease, TriesAgainByTheOneRule)
{
    const retry_case& c = GetParam();
    scripted_device device{c.answers, c.slowness};
    EXPECT_EQ(retry_release([&] { return device.write_255(); }), c.expected_error);
    if (c.expected_tries > 0)
        EXPECT_EQ(device.tries, c.expected_tries);
    else
        EXPECT_GE(device.tries, 2);
}

INSTANTIATE_TEST_SUITE_P(
    Answers, RetryRelease,
    ::testing::Values(retry_case{"taken_at_once", {0}, milliseconds{0}, 0, 1},
                      retry_case{"refused_once", {EIO, 0}, milliseconds{0}, 0, 2},
                      // A first try that took the whole span (a loaded
                      // machine, a slow device) still gets its second look.
                      retry_case{"refused_once_slowly", {EPIPE, 0}, milliseconds{40}, 0, 2},
                      retry_case{"gone", {ENODEV}, milliseconds{0}, ENODEV, 1},
                      retry_case{"gone_after_a_refusal", {EIO, ENODEV}, milliseconds{0}, ENODEV, 2},
                      retry_case{"refused_always", {EIO}, milliseconds{0}, EIO, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RetryRelease, GivesUpOnlyAfterTheSpan)
{
    scripted_device device{{EIO}};
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(retry_release([&] { return device.write_255(); }), EIO);
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::nanoseconds{release_retry_span_ns});
}

// The pause between tries is short (2 ms), so a release refused for an
// instant is written soon after. A loaded machine can stretch every pause
// of one span: tried up to four times, a span with one short pause suffices,
// which a pause of 10 ms or more never gives.
TEST(RetryRelease, PausesBriefly)
{
    constexpr auto brief = std::chrono::milliseconds{10};
    auto shortest = std::chrono::steady_clock::duration::max();
    for (int span = 0; span < 4 && shortest >= brief; ++span) {
        std::vector<std::chrono::steady_clock::time_point> tries;
        retry_release([&] {
            tries.push_back(std::chrono::steady_clock::now());
            return EIO;
        });
        for (std::size_t i = 1; i < tries.size(); ++i)
            shortest = std::min(shortest, tries[i] - tries[i - 1]);
    }
    EXPECT_LT(shortest, brief);
}

}  // namespace
}  // namespace zelk
