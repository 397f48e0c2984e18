#include "event_log.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

#include "test_files.h"

namespace zelk {
namespace {

namespace fs = std::filesystem;

TEST(LogFileName, PadsEveryFieldToItsWidth)
{
    EXPECT_EQ(log_file_name({2026, 3, 7, 8, 9, 5, 4}), "zelk_ctrl-20260307080905004.log");
    EXPECT_EQ(log_file_name({2026, 12, 31, 23, 59, 59, 999}), "zelk_ctrl-20261231235959999.log");
    EXPECT_EQ(log_file_name({987, 1, 1, 0, 0, 0, 0}), "zelk_ctrl-09870101000000000.log");
}

class EventLog : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder = fs::temp_directory_path() / ("zelk_event_log_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()));
        fs::create_directories(folder);
        verbose = false;
    }
    void TearDown() override
    {
        close_log_file();
        verbose = false;
        fs::remove_all(folder);
    }
    std::string in_folder(const char* name) const { return (folder / name).string(); }

    fs::path folder;
};

TEST_F(EventLog, WritesNothingWhileNotVerbose)
{
    open_log_file_named(in_folder("quiet.log"));
    log_port_address(0x278);
    EXPECT_TRUE(fs::exists(folder / "quiet.log"));
    EXPECT_EQ(testing::contents_of(folder / "quiet.log"), "");
}

TEST_F(EventLog, EachLineIsOnDiskWhenLogWriteReturns)
{
    verbose = true;
    open_log_file_named(in_folder("lines.log"));
    log_port_address(888);
    log_write("button #%d pressed on: %d:%d:%d.%d\n", 3, 14, 5, 9, 42);
    // Read through a second handle while the log is still open.
    const std::string text = testing::contents_of(folder / "lines.log");
#ifdef _WIN32
    EXPECT_EQ(text, "Using port address: 0x378\r\nbutton #3 pressed on: 14:5:9.42\r\n");
#else
    EXPECT_EQ(text, "Using port address: 0x378\nbutton #3 pressed on: 14:5:9.42\n");
#endif
}

TEST_F(EventLog, AddressLineShowsTheWholeIntInLowercaseHex)
{
    struct address_case {
        int address;
        const char* shown;
    };
    verbose = true;
    for (const address_case& c : {address_case{0x278, "0x278"}, address_case{0xABCDE, "0xabcde"},
                                  address_case{-1, "0xffffffff"}, address_case{0, "0x0"}}) {
        SCOPED_TRACE(c.shown);
        open_log_file_named(in_folder("address.log"));
        log_port_address(c.address);
        close_log_file();
        std::string expected = std::string("Using port address: ") + c.shown;
#ifdef _WIN32
        expected += "\r\n";
#else
        expected += "\n";
#endif
        EXPECT_EQ(testing::contents_of(folder / "address.log"), expected);
    }
}

TEST_F(EventLog, ALaterFileTakesTheLinesAndTheEarlierStaysEmpty)
{
    verbose = true;
    open_log_file_named(in_folder("first.log"));
    open_log_file_named(in_folder("second.log"));
    log_write("line\n");
    EXPECT_EQ(testing::contents_of(folder / "first.log"), "");
    EXPECT_NE(testing::contents_of(folder / "second.log"), "");
    // The superseded file is closed at once: it can be removed while the run goes on.
    std::error_code error;
    EXPECT_TRUE(fs::remove(folder / "first.log", error)) << error.message();
}

TEST_F(EventLog, OpeningEmptiesAnExistingFile)
{
    {
        std::FILE* old = std::fopen(in_folder("old.log").c_str(), "w");
        std::fputs("old contents\n", old);
        std::fclose(old);
    }
    open_log_file_named(in_folder("old.log"));
    close_log_file();
    EXPECT_EQ(testing::contents_of(folder / "old.log"), "");
}

TEST_F(EventLog, AFileOpenedByTheCallerTakesTheLines)
{
    verbose = true;
    use_log_file(std::fopen(in_folder("given.log").c_str(), "w"), "given.log");
    log_write("line\n");
    EXPECT_NE(log_stream, stdout);
    use_log_file(nullptr, "unused.log");
    EXPECT_EQ(log_stream, stdout);
    // The replaced file was closed, its line kept.
    EXPECT_NE(testing::contents_of(folder / "given.log"), "");
    std::error_code error;
    EXPECT_TRUE(fs::remove(folder / "given.log", error)) << error.message();
}

TEST(LogOpenFailure, SaysSoInTheProgramsOwnWords)
{
    testing::scratch_file out;
    print_log_open_failure("zelk_ctrl-20261216102030500.log", out.stream());
    EXPECT_EQ(out.text(), "Coud not open file 'zelk_ctrl-20261216102030500.log' for writing. Loging to console\n");
}

// A stream that takes no line: opened for reading only.
std::FILE* refusing_stream(const fs::path& path)
{
    std::FILE* create = std::fopen(path.string().c_str(), "w");
    std::fclose(create);
    return std::fopen(path.string().c_str(), "r");
}

TEST_F(EventLog, TheFirstLineThatCouldNotBeWrittenIsRecordedAndReportedOnce)
{
#ifdef _WIN32
    // Its runtime takes lines into a read-only stream without a word; only
    // the Linux program reports the record anyway.
    GTEST_SKIP() << "no refusing stream in this runtime";
#endif
    verbose = true;
    use_log_file(refusing_stream(folder / "refusing.log"), "refusing.log");
    EXPECT_FALSE(first_log_failure().has_value());
    log_write("first line\n");
    log_write("second line\n");
    close_log_file();
    const std::optional<log_failure> failure = first_log_failure();
    ASSERT_TRUE(failure.has_value());
    EXPECT_EQ(failure->destination, "'refusing.log'");
    EXPECT_NE(failure->error, 0);
    testing::scratch_file report;
    report_log_failure(report.stream());
    EXPECT_EQ(report.text(), "zelk_ctrl: lines of the event log could not be written to 'refusing.log': "
                                 + std::string(std::strerror(failure->error)) + "\n");
}

TEST_F(EventLog, NothingIsReportedWhenEveryLineWasWritten)
{
    verbose = true;
    use_log_file(std::fopen(in_folder("fine.log").c_str(), "w"), "fine.log");
    log_write("line\n");
    close_log_file();
    EXPECT_FALSE(first_log_failure().has_value());
    testing::scratch_file report;
    report_log_failure(report.stream());
    EXPECT_EQ(report.text(), "");
}

TEST_F(EventLog, FailedOpenFallsBackToStandardOutput)
{
    open_log_file_named(in_folder("good.log"));
    open_log_file_named(in_folder("no_such_folder/bad.log"));
    EXPECT_EQ(log_stream, stdout);
    close_log_file();  // must leave standard output open
    // Both the stream and its descriptor: a closed one fails either check.
    EXPECT_NE(std::fputs("standard output is still open\n", stdout), EOF);
    EXPECT_EQ(std::fflush(stdout), 0);
    const int duplicate = dup(fileno(stdout));
    EXPECT_GE(duplicate, 0);
    if (duplicate >= 0)
        close(duplicate);
}

// The seam through which a platform decides how a line reaches the log.
TEST_F(EventLog, AnInstalledLineWriterGetsEachFormattedLineUntilTheDefaultComesBack)
{
    verbose = true;
    open_log_file_named(in_folder("seam.log"));
    std::vector<std::string> handed;
    set_log_line_writer([&](std::FILE* stream, std::string_view line) {
        EXPECT_EQ(stream, log_stream);
        handed.emplace_back(line);
        return 0;
    });
    log_write("button #%d released on: %d:%d:%d.%d\n", 8, 0, 0, 0, 7);
    set_log_line_writer({});
    log_write("after\n");
    EXPECT_EQ(handed, std::vector<std::string>{"button #8 released on: 0:0:0.7\n"});
    const std::string text = testing::contents_of(folder / "seam.log");
    EXPECT_EQ(text.find("button #8"), std::string::npos) << text;
    EXPECT_NE(text.find("after"), std::string::npos) << text;
}

TEST_F(EventLog, TheDefaultLineWriterReportsAFailedWriteWithItsErrno)
{
    std::FILE* read_only = std::fopen(in_folder("read_only.log").c_str(), "w+");
    ASSERT_NE(read_only, nullptr);
    std::fclose(read_only);
    read_only = std::fopen(in_folder("read_only.log").c_str(), "r");
    ASSERT_NE(read_only, nullptr);
    EXPECT_NE(write_log_line_to_stream(read_only, "line\n"), 0);
    std::fclose(read_only);
    open_log_file_named(in_folder("good.log"));
    EXPECT_EQ(write_log_line_to_stream(log_stream, "line\n"), 0);
#ifdef _WIN32
    EXPECT_EQ(testing::contents_of(folder / "good.log"), "line\r\n");
#else
    EXPECT_EQ(testing::contents_of(folder / "good.log"), "line\n");
#endif
}

// A line a writer could not place in time is told in words of its own, not
// as a system error; one recorded later by the platform counts the same,
// and a line longer than the log's own buffer still arrives whole.
TEST_F(EventLog, LinesNotTakenInTimeAreToldAsSuchWhetherReturnedOrRecordedLater)
{
    verbose = true;
    for (const bool recorded_later : {false, true}) {
        use_log_file(std::fopen(in_folder("late.log").c_str(), "w"), "late.log");
        std::string longest;
        set_log_line_writer([&](std::FILE*, std::string_view line) {
            longest = std::max(longest, std::string(line), [](auto& a, auto& b) { return a.size() < b.size(); });
            return recorded_later ? 0 : line_not_taken_in_time;
        });
        log_write("%s\n", std::string(300, 'x').c_str());
        set_log_line_writer({});
        if (recorded_later)
            record_failed_log_line(line_not_taken_in_time);
        close_log_file();
        EXPECT_EQ(longest, std::string(300, 'x') + "\n");
        testing::scratch_file report;
        report_log_failure(report.stream());
        EXPECT_EQ(report.text(), "zelk_ctrl: lines of the event log could not be written to 'late.log': its reader "
                                 "did not take them in time\n")
            << recorded_later;
    }
}

}  // namespace
}  // namespace zelk
