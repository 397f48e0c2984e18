#include "press_sequence.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "event_log.h"
#include "test_files.h"

namespace zelk {
namespace {

// Records every platform call into the log stream itself, so one text shows
// the order of log lines and port writes. Its port knows its address as the
// Windows platform's does: the low 16 bits of the settings' number.
class recording_platform : public press_platform {
public:
    std::vector<local_time> clock_readings;
    std::uint16_t address = 0x278;
    hold_end hold_outcome = hold_end::completed;
    const char* during_hold = nullptr;  // what the platform does inside the hold, if anything
    bool may_go_on = true;
    std::vector<std::uint8_t> refused;  // bytes the port refuses

    local_time local_now() override
    {
        const local_time now = clock_readings.at(next_reading_);
        next_reading_ = (next_reading_ + 1) % clock_readings.size();
        return now;
    }
    bool write_port(std::uint8_t data) override
    {
        const bool taken = std::find(refused.begin(), refused.end(), data) == refused.end();
        record(taken ? "port %04x %02x\n" : "port %04x %02x refused\n", address, data);
        return taken;
    }
    hold_end hold(int interval) override
    {
        record("hold %d\n", interval);
        if (during_hold != nullptr)
            record("%s\n", during_hold);
        return hold_outcome;
    }
    bool press_may_go_on() override
    {
        record("may go on?\n");
        return may_go_on;
    }

    template <typename... Arguments>
    void record(const char* format, Arguments... arguments)
    {
        // A text without arguments is written as it is, never read as a format.
        if constexpr (sizeof...(arguments) == 0)
            std::fputs(format, log_stream);
        else
            std::fprintf(log_stream, format, arguments...);
    }

private:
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

// The verbose log of a press of `button` at port 0x278 that goes on to its
// release, at the fixture's clock readings: the press byte as the port shows
// it, what the platform writes inside the hold, and how the release shows.
std::string logged_press(int button, const std::string& press_byte, const std::string& inside_hold = "",
                         const std::string& release = "ff")
{
    const std::string number = std::to_string(button);
    return "button #" + number + " pressed on: 14:5:9.42\n" +
           "may go on?\n" +
           "port 0278 " + press_byte + "\n" +
           "hold 100\n" +
           inside_hold +
           "button #" + number + " released on: 14:5:9.142\n" +
           "port 0278 " + release + "\n";
}

TEST_F(RunPress, LogsEachLineBeforeItsPortWriteAndHoldsInBetween)
{
    EXPECT_EQ(run_press(3, 100, platform).hold, hold_end::completed);
    EXPECT_EQ(log.text(),
              "button #3 pressed on: 14:5:9.42\n"
              "may go on?\n"
              "port 0278 fb\n"
              "hold 100\n"
              "button #3 released on: 14:5:9.142\n"
              "port 0278 ff\n");
}

TEST_F(RunPress, WritesTheSamePortSequenceWithoutVerbose)
{
    verbose = false;
    platform.address = 0x378;
    run_press(1, 250, platform);
    EXPECT_EQ(log.text(), "may go on?\nport 0378 fe\nhold 250\nport 0378 ff\n");
}

TEST_F(RunPress, EachButtonDrivesOnlyItsOwnLineLow)
{
    verbose = false;
    const std::uint8_t expected[] = {0xFE, 0xFD, 0xFB, 0xF7, 0xEF, 0xDF, 0xBF, 0x7F};
    for (int button = 1; button <= 8; ++button) {
        testing::scratch_file port;
        log_stream = port.stream();
        run_press(button, 100, platform);
        char line[80];
        std::snprintf(line, sizeof line, "may go on?\nport 0278 %02x\nhold 100\nport 0278 ff\n", expected[button - 1]);
        EXPECT_EQ(port.text(), line) << "button " << button;
    }
}

TEST(IoPortAddress, TakesOnlyTheLow16BitsOfTheAddress)
{
    EXPECT_EQ(io_port_address(0x278), 0x278);
    EXPECT_EQ(io_port_address(-1), 0xffff);
    EXPECT_EQ(io_port_address(0x12345), 0x2345);
    EXPECT_EQ(io_port_address(0x10000), 0);
}

// As the Windows platform does: a timer that cannot start shows its box
// inside the hold, which then fails; the release follows at once.
TEST_F(RunPress, TimerFailureShowsItsBoxThenReleasesAtOnce)
{
    platform.hold_outcome = hold_end::failed;
    platform.during_hold = "box Could not set timer";
    EXPECT_EQ(run_press(2, 100, platform).hold, hold_end::failed);
    EXPECT_EQ(log.text(), logged_press(2, "fd", "box Could not set timer\n"));
}

// As the Windows platform does with a quit message that cut the hold short:
// it is handed on once run_press has returned, after the release.
TEST_F(RunPress, ForeignQuitReleasesAtOnceAndIsPassedOnAfterTheRelease)
{
    platform.hold_outcome = hold_end::cut_short;
    if (run_press(4, 100, platform).hold == hold_end::cut_short)
        platform.record("quit 7\n");
    EXPECT_EQ(log.text(), logged_press(4, "f7") + "quit 7\n");
}

TEST_F(RunPress, EveryHoldEndIsFollowedByTheReleaseAndReported)
{
    for (const hold_end how : {hold_end::completed, hold_end::cut_short, hold_end::failed}) {
        testing::scratch_file text;
        log_stream = text.stream();
        platform.hold_outcome = how;
        const press_outcome outcome = run_press(5, 100, platform);
        EXPECT_EQ(outcome.hold, how);
        EXPECT_EQ(outcome.end, press_end::released);
        EXPECT_EQ(text.text(), logged_press(5, "ef")) << static_cast<int>(how);
    }
}

TEST_F(RunPress, PressCalledOffBeforeThePressByteWritesNothingToThePort)
{
    platform.may_go_on = false;
    EXPECT_EQ(run_press(6, 100, platform).end, press_end::called_off);
    EXPECT_EQ(log.text(),
              "button #6 pressed on: 14:5:9.42\n"
              "may go on?\n");
}

// A refused press byte pressed nothing: no hold, no released line, and no
// release byte that the port never needed.
TEST_F(RunPress, RefusedPressByteEndsThePressThere)
{
    platform.refused = {0xfd};
    EXPECT_EQ(run_press(2, 100, platform).end, press_end::press_refused);
    EXPECT_EQ(log.text(),
              "button #2 pressed on: 14:5:9.42\n"
              "may go on?\n"
              "port 0278 fd refused\n");
}

TEST_F(RunPress, RefusedReleaseByteIsReported)
{
    platform.refused = {0xff};
    const press_outcome outcome = run_press(3, 100, platform);
    EXPECT_EQ(outcome.end, press_end::release_refused);
    EXPECT_EQ(outcome.hold, hold_end::completed);
    EXPECT_EQ(log.text(), logged_press(3, "fb", "", "ff refused"));
}

TEST_F(RunPress, TimeFieldsHaveNoLeadingZeros)
{
    platform.clock_readings = {{.hour = 0, .minute = 0, .second = 0, .milliseconds = 7},
                               {.hour = 8, .minute = 9, .second = 5, .milliseconds = 4}};
    run_press(6, 100, platform);
    const std::string text = log.text();
    EXPECT_NE(text.find("button #6 pressed on: 0:0:0.7\n"), std::string::npos) << text;
    EXPECT_NE(text.find("button #6 released on: 8:9:5.4\n"), std::string::npos) << text;
}

}  // namespace
}  // namespace zelk
