// The guardian's watch of a process whose hold it does not know (the port
// keeper's client): a client stopped for the margin (250 ms) is released
// for, one stopped briefly is not, and a deadline, once given, replaces the
// watch. The lines are a pipe here: each byte the guardian writes arrives
// on its other end.
#include "release_guardian.h"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <thread>

#include "monotonic_time.h"

namespace zelk {
namespace {

using clock_type = std::chrono::steady_clock;
using std::chrono::milliseconds;

int write_to_pipe(int descriptor, std::uint8_t data) noexcept
{
    return write(descriptor, &data, 1) == 1 ? 0 : errno;
}

// A process that only waits: the client whose state the guardian reads.
class fake_client {
public:
    fake_client() : pid_(fork())
    {
        if (pid_ == 0) {
            for (;;)
                pause();
        }
    }
    ~fake_client()
    {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    pid_t pid() const { return pid_; }

private:
    pid_t pid_;
};

// A guardian armed over a pipe that stands for the lines.
class guarded_pipe {
public:
    guarded_pipe()
    {
        EXPECT_EQ(pipe(ends_), 0);
        EXPECT_TRUE(guardian_.start(ends_[1], write_to_pipe));
    }
    ~guarded_pipe()
    {
        guardian_.stand_down();
        close(ends_[0]);
        close(ends_[1]);
    }
    release_guardian& guardian() { return guardian_; }

    // When the guardian wrote 255, if it did within `within`.
    std::optional<clock_type::time_point> release_within(milliseconds within)
    {
        pollfd line{ends_[0], POLLIN, 0};
        if (poll(&line, 1, static_cast<int>(within.count())) != 1)
            return std::nullopt;
        const auto seen = clock_type::now();
        std::uint8_t byte = 0;
        EXPECT_EQ(read(ends_[0], &byte, 1), 1);
        EXPECT_EQ(byte, 0xFF);
        return seen;
    }

private:
    int ends_[2] = {-1, -1};
    release_guardian guardian_;
};

TEST(ReleaseGuardianWatch, ClientStoppedForTheMarginIsReleasedFor)
{
    const fake_client client;
    guarded_pipe lines;
    ASSERT_TRUE(lines.guardian().arm(std::nullopt, client.pid()));
    const auto stopped = clock_type::now();
    ASSERT_EQ(kill(client.pid(), SIGSTOP), 0);
    // Never before the margin; well before a second (the look is every 50 ms).
    const auto released = lines.release_within(milliseconds(1500));
    ASSERT_TRUE(released.has_value()) << "no release for a client stopped 1.5 s";
    EXPECT_GE(released.value() - stopped, milliseconds(guardian_margin_ms));
    kill(client.pid(), SIGCONT);
}

TEST(ReleaseGuardianWatch, ClientStoppedBrieflyIsNotReleasedFor)
{
    // A stop that the test itself stretched past 150 ms (a loaded machine)
    // says nothing of the rule: tried again, up to four times.
    for (int tries = 0; tries < 4; ++tries) {
        const fake_client client;
        guarded_pipe lines;
        ASSERT_TRUE(lines.guardian().arm(std::nullopt, client.pid()));
        const auto stopped = clock_type::now();
        ASSERT_EQ(kill(client.pid(), SIGSTOP), 0);
        std::this_thread::sleep_for(milliseconds(60));
        ASSERT_EQ(kill(client.pid(), SIGCONT), 0);
        const auto went_on = clock_type::now();
        const auto released = lines.release_within(milliseconds(600));
        if (went_on - stopped > milliseconds(150))
            continue;
        EXPECT_FALSE(released.has_value()) << "released for a client stopped "
                                           << std::chrono::duration_cast<milliseconds>(went_on - stopped).count()
                                           << " ms";
        return;
    }
    GTEST_SKIP() << "the machine never let a 60 ms stop end within 150 ms";
}

TEST(ReleaseGuardianWatch, AGivenDeadlineReplacesTheWatch)
{
    const fake_client client;
    guarded_pipe lines;
    ASSERT_TRUE(lines.guardian().arm(std::nullopt, client.pid()));
    const auto given = clock_type::now();
    lines.guardian().set_deadline(later_by(monotonic_now(), 1000));
    ASSERT_EQ(kill(client.pid(), SIGSTOP), 0);
    const auto released = lines.release_within(milliseconds(3000));
    ASSERT_TRUE(released.has_value()) << "no release at the deadline";
    EXPECT_GE(released.value() - given, milliseconds(1000)) << "released before the deadline";
    kill(client.pid(), SIGCONT);
}

}  // namespace
}  // namespace zelk
