#include "command_line.h"

#include <gtest/gtest.h>

#include "case_tables.h"
#include "test_files.h"

namespace zelk {
namespace {

struct options_case {
    std::vector<std::string> words;
    std::string printed;
    bool run_window;
    bool stop_run;
    int profile;
    bool verbose;
    int logs_opened;
};

std::ostream& operator<<(std::ostream& out, const options_case& c)
{
    for (const auto& word : c.words)
        out << '[' << word << ']';
    return out;
}

class ReadOptions : public ::testing::TestWithParam<options_case> {};

TEST_P(ReadOptions, ChoosesModeAndPrintsItsTexts)
{
    const options_case& expected = GetParam();
    testing::scratch_file out;
    int logs_opened = 0;
    const command_line_choice choice = read_options(expected.words, [&] { ++logs_opened; }, out.stream());

    EXPECT_EQ(out.text(), expected.printed);
    EXPECT_EQ(choice.run_window, expected.run_window);
    EXPECT_EQ(choice.stop_run, expected.stop_run);
    EXPECT_EQ(choice.profile, expected.profile);
    EXPECT_EQ(choice.verbose, expected.verbose);
    EXPECT_EQ(logs_opened, expected.logs_opened);
}

// One table serves these tests and the end-to-end tests of the real program.
std::vector<options_case> shared_cases()
{
    const nlohmann::json table = testing::command_line_cases();
    std::vector<options_case> cases;
    for (const auto& c : table["cases"]) {
        std::string printed;
        for (const std::string line : c["printed"]) {
            if (table["texts"].contains(line)) {
                for (const std::string text_line : table["texts"][line])
                    printed += text_line + "\n";
            } else {
                printed += line + "\n";
            }
        }
        cases.push_back({c["words"], printed, c["run_window"], c["stop_run"], c["profile"], c["verbose"],
                         c["logs_opened"]});
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Shared, ReadOptions, ::testing::ValuesIn(shared_cases()));

// With two streams (the Linux program's standard output and standard
// error), the help text goes to the first and every refusal to the second.
class ReadOptionsTwoStreams : public ::testing::TestWithParam<options_case> {};

TEST_P(ReadOptionsTwoStreams, SendsRefusalsToTheErrorStream)
{
    const options_case& expected = GetParam();
    testing::scratch_file out;
    testing::scratch_file errors;
    const command_line_choice choice = read_options(expected.words, [] {}, out.stream(), errors.stream());

    EXPECT_EQ(out.text() + errors.text(), expected.printed);
    if (choice.help_shown)
        EXPECT_EQ(errors.text(), "");
    else
        EXPECT_EQ(out.text(), "");
}

INSTANTIATE_TEST_SUITE_P(Shared, ReadOptionsTwoStreams, ::testing::ValuesIn(shared_cases()));

// Only -h or --help ends a run without a mistake: the Linux program's exit
// status tells the two apart.
TEST(ReadOptionsHelp, TellsTheHelpTextFromRefusedWords)
{
    const std::vector<std::pair<std::vector<std::string>, bool>> cases{
        {{"-h"}, true},          {{"--help", "-x"}, true}, {{"-l", "-v", "-h"}, true}, {{"-x", "-h"}, false},
        {{"-p"}, false},         {{"-p", "0"}, false},     {{"-p", "9"}, false},       {{"-p", "-h"}, false},
        {{"-p", "4"}, false},    {{}, false},
    };
    for (const auto& [words, help] : cases) {
        testing::scratch_file out;
        const command_line_choice choice = read_options(words, [] {}, out.stream());
        EXPECT_EQ(choice.help_shown, help) << ::testing::PrintToString(words);
    }
}

// The Linux program also takes the words every Unix tool takes; the Windows
// program knows neither and refuses them as unknown.
TEST(ReadOptionsUnixTool, VersionAndTheEndOfTheOptions)
{
    struct unix_case {
        std::vector<std::string> words;
        bool version;
        bool stopped;
        int profile;
        std::string errors;
    };
    const std::string hint = "Usage: zelk_ctrl [options]\nTry 'zelk_ctrl --help' for more information\n";
    const std::vector<unix_case> cases{
        {{"--version"}, true, true, -1, ""},
        {{"-v", "--version", "-x"}, true, true, -1, ""},
        {{"-p", "2", "--"}, false, false, 2, ""},
        {{"--", "-p", "2"}, false, true, -1, "Unexpected argument: '-p'\n" + hint},
        {{"-p", "2", "--", "3"}, false, true, 2, "Unexpected argument: '3'\n" + hint},
        {{"-p", "--"}, false, true, -1, "Profile number should be an integer number, greater then 0\n"},
    };
    for (const unix_case& expected : cases) {
        testing::scratch_file out;
        testing::scratch_file errors;
        const command_line_choice choice =
            read_options(expected.words, [] {}, out.stream(), errors.stream(), option_words::unix_tool);
        const std::string words = ::testing::PrintToString(expected.words);
        EXPECT_EQ(choice.version_asked, expected.version) << words;
        EXPECT_EQ(choice.stop_run, expected.stopped) << words;
        EXPECT_EQ(choice.profile, expected.profile) << words;
        EXPECT_EQ(errors.text(), expected.errors) << words;
        EXPECT_EQ(out.text(), "") << words;
    }
    for (const std::string word : {"--version", "--"}) {
        testing::scratch_file out;
        const command_line_choice choice = read_options({word, "-p", "1"}, [] {}, out.stream());
        EXPECT_FALSE(choice.version_asked);
        EXPECT_EQ(out.text(), "Unknown option: '" + word + "'\n" + hint);
    }
}

}  // namespace
}  // namespace zelk
