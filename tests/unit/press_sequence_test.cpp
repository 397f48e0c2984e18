#include "press_sequence.h"

#include <gtest/gtest.h>

#include <vector>

#include "event_log.h"
#include "test_files.h"

namespace zelk {
namespace {

// Records every platform call into the log stream itself, so one text shows
// the order of log lines and port writes.
class recording_platform : public press_platform {
public:
    std::vector<local_time> clock_readings;
    bool timer_starts = true;
    hold_result wait_outcome;

    local_time local_now() override
    {
        const local_time now = clock_readings.at(next_reading_);
        next_reading_ = (next_reading_ + 1) % clock_readings.size();
        return now;
    }
    void write_port(std::uint16_t address, std::uint8_t data) override
    {
        record("port %04x %02x\n", address, data);
    }
    bool start_hold_timer(int interval) override
    {
        record("timer %d\n", interval);
        return timer_starts;
    }
    hold_result wait_for_hold() override
    {
        record("wait\n");
        return wait_outcome;
    }
    void stop_hold_timer() override { record("stop timer\n"); }
    void show_timer_failure() override { record("box Could not set timer\n"); }
    void post_quit(int code) override { record("quit %d\n", code); }

private:
    template <typename... Arguments>
    void record(const char* format, Arguments... arguments)
    {
        // A text without arguments is written as it is, never read as a format.
        if constexpr (sizeof...(arguments) == 0)
            std::fputs(format, log_stream);
        else
            std::fprintf(log_stream, format, arguments...);
    }
    std::size_t next_reading_ = 0;
};

class RunPress : public ::testing::Test {
protected:
    void SetUp() override
    {
        log_stream = log.stream();
        verbose = true;
        platform.clock_readings = {{.hour = 14, .minute = 5, .second = 9, .milliseconds = 42},
                                   {.hour = 14, .minute = 5, .second = 9, .milliseconds = 142}};
    }
    void TearDown() override
    {
        log_stream = stdout;
        verbose = false;
    }

    testing::scratch_file log;
    recording_platform platform;
};

TEST_F(RunPress, LogsEachLineBeforeItsPortWriteAndHoldsInBetween)
{
    run_press(3, 100, 0x278, platform);
    EXPECT_EQ(log.text(),
              "button #3 pressed on: 14:5:9.42\n"
              "port 0278 fb\n"
              "timer 100\n"
              "wait\n"
              "button #3 released on: 14:5:9.142\n"
              "port 0278 ff\n");
}

TEST_F(RunPress, WritesTheSamePortSequenceWithoutVerbose)
{
    verbose = false;
    run_press(1, 250, 0x378, platform);
    EXPECT_EQ(log.text(), "port 0378 fe\ntimer 250\nwait\nport 0378 ff\n");
}

TEST_F(RunPress, EachButtonDrivesOnlyItsOwnLineLow)
{
    verbose = false;
    const std::uint8_t expected[] = {0xFE, 0xFD, 0xFB, 0xF7, 0xEF, 0xDF, 0xBF, 0x7F};
    for (int button = 1; button <= 8; ++button) {
        testing::scratch_file port;
        log_stream = port.stream();
        run_press(button, 100, 0x278, platform);
        char line[64];
        std::snprintf(line, sizeof line, "port 0278 %02x\ntimer 100\nwait\nport 0278 ff\n", expected[button - 1]);
        EXPECT_EQ(port.text(), line) << "button " << button;
    }
}

TEST_F(RunPress, PassesOnlyTheLow16BitsOfTheAddress)
{
    verbose = false;
    run_press(8, 100, -1, platform);
    run_press(8, 100, 0x12345, platform);
    EXPECT_EQ(log.text(),
              "port ffff 7f\ntimer 100\nwait\nport ffff ff\n"
              "port 2345 7f\ntimer 100\nwait\nport 2345 ff\n");
}

TEST_F(RunPress, TimerFailureShowsItsBoxThenReleasesAtOnce)
{
    platform.timer_starts = false;
    run_press(2, 100, 0x278, platform);
    EXPECT_EQ(log.text(),
              "button #2 pressed on: 14:5:9.42\n"
              "port 0278 fd\n"
              "timer 100\n"
              "box Could not set timer\n"
              "button #2 released on: 14:5:9.142\n"
              "port 0278 ff\n");
}

TEST_F(RunPress, ForeignQuitReleasesAtOnceKillsTheTimerAndIsPassedOn)
{
    platform.wait_outcome = {hold_end::quit_received, 7};
    run_press(4, 100, 0x278, platform);
    EXPECT_EQ(log.text(),
              "button #4 pressed on: 14:5:9.42\n"
              "port 0278 f7\n"
              "timer 100\n"
              "wait\n"
              "stop timer\n"
              "button #4 released on: 14:5:9.142\n"
              "port 0278 ff\n"
              "quit 7\n");
}

TEST_F(RunPress, FailedWaitReleasesAtOnceAndKillsTheTimer)
{
    platform.wait_outcome = {hold_end::wait_failed};
    run_press(5, 100, 0x278, platform);
    EXPECT_EQ(log.text(),
              "button #5 pressed on: 14:5:9.42\n"
              "port 0278 ef\n"
              "timer 100\n"
              "wait\n"
              "stop timer\n"
              "button #5 released on: 14:5:9.142\n"
              "port 0278 ff\n");
}

TEST_F(RunPress, TimeFieldsHaveNoLeadingZeros)
{
    platform.clock_readings = {{.hour = 0, .minute = 0, .second = 0, .milliseconds = 7},
                               {.hour = 8, .minute = 9, .second = 5, .milliseconds = 4}};
    run_press(6, 100, 0x278, platform);
    const std::string text = log.text();
    EXPECT_NE(text.find("button #6 pressed on: 0:0:0.7\n"), std::string::npos) << text;
    EXPECT_NE(text.find("button #6 released on: 8:9:5.4\n"), std::string::npos) << text;
}

}  // namespace
}  // namespace zelk
