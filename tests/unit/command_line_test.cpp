#include "command_line.h"

#include <gtest/gtest.h>

#include "test_files.h"

namespace zelk {
namespace {

const std::string usage_hint = "Usage: zelk_ctrl [options]\nTry 'zelk_ctrl --help' for more information\n";
const std::string help_text =
    "Usage: zelk_ctrl [options]\nExample: zelk_ctrl --profile 4\n\nOptions:\n"
    "\t-p, --profile PROFILE\tactivate profile #PROFILE on zelk\n\t-v, --verbose\tverbose output\n\n"
    "Informative output:\n\t-h, --help\tprint this help then exit\n";
const std::string missing_number = "You have to specify prifile number after --profile or -p option\n";
const std::string refused_number = "Profile number should be an integer number, greater then 0\n";
const std::string above_eight = "Profile number should be an integer number, not greater than 8\n";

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

using words = std::vector<std::string>;

INSTANTIATE_TEST_SUITE_P(
    Modes, ReadOptions,
    ::testing::Values(options_case{words{}, "", true, false, -1, false, 0},
                      options_case{words{"-v"}, "", true, false, -1, true, 0},
                      options_case{words{"--verbose", "--log"}, "", true, false, -1, true, 1},
                      options_case{words{"-l", "-l"}, "", true, false, -1, false, 2},
                      options_case{words{"-p", "4"}, "", false, false, 4, false, 0},
                      options_case{words{"--profile", "8"}, "", false, false, 8, false, 0},
                      options_case{words{"-p", "3", "-p", "5"}, "", false, false, 5, false, 0},
                      options_case{words{"-v", "-l", "-p", "1"}, "", false, false, 1, true, 1},
                      options_case{words{"-p", "2", "-v"}, "", false, false, 2, true, 0}));

INSTANTIATE_TEST_SUITE_P(
    ProfileWords, ReadOptions,
    ::testing::Values(options_case{words{"-p", "+4"}, "", false, false, 4, false, 0},
                      options_case{words{"-p", "04"}, "", false, false, 4, false, 0},
                      options_case{words{"-p", "0x4"}, "", false, false, 4, false, 0},
                      options_case{words{"-p", "0X4"}, "", false, false, 4, false, 0},
                      options_case{words{"-p", " 4"}, "", false, false, 4, false, 0},
                      options_case{words{"-p", "4x"}, refused_number, false, true, -1, false, 0},
                      options_case{words{"-p", "x4"}, refused_number, false, true, -1, false, 0},
                      options_case{words{"-p", "4.0"}, refused_number, false, true, -1, false, 0},
                      options_case{words{"-p", ""}, refused_number, false, true, -1, false, 0},
                      options_case{words{"-p", "4 "}, refused_number, false, true, -1, false, 0},
                      options_case{words{"-p", "0"}, refused_number, false, true, -1, false, 0},
                      options_case{words{"-p", "-1"}, refused_number, false, true, -1, false, 0},
                      options_case{words{"-p", "-4"}, refused_number, false, true, -1, false, 0},
                      options_case{words{"-p", "0x0"}, refused_number, false, true, -1, false, 0},
                      options_case{words{"-p", "-99999999999"}, refused_number, false, true, -1, false, 0},
                      options_case{words{"-p", "9"}, above_eight, false, true, -1, false, 0},
                      options_case{words{"-p", "0x10"}, above_eight, false, true, -1, false, 0},
                      // Would wrap to 4 if read into an int unchecked.
                      options_case{words{"-p", "4294967300"}, above_eight, false, true, -1, false, 0},
                      options_case{words{"-p", "0x100000004"}, above_eight, false, true, -1, false, 0},
                      options_case{words{"-p", "3", "-p", "9"}, above_eight, false, true, 3, false, 0},
                      options_case{words{"-p", "-v"}, refused_number, false, true, -1, false, 0},
                      options_case{words{"-p"}, missing_number, false, true, -1, false, 0},
                      options_case{words{"-v", "--profile"}, missing_number, false, true, -1, true, 0}));

INSTANTIATE_TEST_SUITE_P(
    StoppingWords, ReadOptions,
    ::testing::Values(options_case{words{"-h"}, help_text, false, true, -1, false, 0},
                      options_case{words{"--help", "-x"}, help_text, false, true, -1, false, 0},
                      options_case{words{"-l", "-h"}, help_text, false, true, -1, false, 1},
                      options_case{words{"-h", "-l", "-v"}, help_text, false, true, -1, false, 0},
                      options_case{words{"-x"}, "Unknown option: '-x'\n" + usage_hint, false, true, -1, false, 0},
                      options_case{words{""}, "Unknown option: ''\n" + usage_hint, false, true, -1, false, 0},
                      options_case{words{"-p4"}, "Unknown option: '-p4'\n" + usage_hint, false, true, -1, false, 0},
                      options_case{words{"--profile=4"}, "Unknown option: '--profile=4'\n" + usage_hint, false,
                                   true, -1, false, 0},
                      options_case{words{"-vl"}, "Unknown option: '-vl'\n" + usage_hint, false, true, -1, false, 0},
                      options_case{words{"-P", "4"}, "Unknown option: '-P'\n" + usage_hint, false, true, -1, false,
                                   0},
                      options_case{words{"--Help"}, "Unknown option: '--Help'\n" + usage_hint, false, true, -1,
                                   false, 0},
                      options_case{words{"--prof", "4"}, "Unknown option: '--prof'\n" + usage_hint, false, true, -1,
                                   false, 0},
                      options_case{words{"-p", "4", "-x"}, "Unknown option: '-x'\n" + usage_hint, false, true, 4,
                                   false, 0},
                      options_case{words{"-x", "-l"}, "Unknown option: '-x'\n" + usage_hint, false, true, -1, false,
                                   0},
                      options_case{words{"%s%n"}, "Unknown option: '%s%n'\n" + usage_hint, false, true, -1, false,
                                   0}));

}  // namespace
}  // namespace zelk
