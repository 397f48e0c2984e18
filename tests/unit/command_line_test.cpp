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

}  // namespace
}  // namespace zelk
