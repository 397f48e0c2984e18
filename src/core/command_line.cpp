/*
 * Walks the argument words from left to right and turns them into a command_line_choice, printing
 * the help text or a refusal on the way. The first word that ends the run sets stop_run, which
 * also ends the loop, so later words are neither checked nor acted on. What earlier words did
 * stands: open_log_file has already been called for an -l that comes before a refused word.
 */
#include "command_line.h"

#include "number_scan.h"

namespace zelk {
namespace {

constexpr int highest_button = 8;

// Prints why `word` is no profile number to `errors`, or stores the number.
void take_profile_number(const std::string& word, command_line_choice& choice, std::FILE* errors)
{
    const scanned_number number = scan_number(word);
    // A word scanned as 12 is accepted by the scanner but exceeds highest_button, so it gets the
    // same message as one the scanner itself finds too large; 8 passes, and 0 falls to the second
    // message.
    const bool too_large = number.status == number_status::too_large
        || (number.status == number_status::accepted && number.value > highest_button);
    if (too_large) {
        // There are only eight data lines; a larger number must never press anything.
        std::fputs("Profile number should be an integer number, not greater than 8\n", errors);
        choice.stop_run = true;
    } else if (number.status != number_status::accepted || number.value <= 0) {
        std::fputs("Profile number should be an integer number, greater then 0\n", errors);
        choice.stop_run = true;
    } else {
        // A repeated option overwrites the earlier number: `-p 2 -p 5` leaves 5.
        choice.profile = number.value;
    }
}

}  // namespace

void print_usage_hint(std::FILE* out)
{
    std::fputs("Usage: zelk_ctrl [options]\n", out);
    std::fputs("Try 'zelk_ctrl --help' for more information\n", out);
}

void print_help(std::FILE* out)
{
    // -l/--log is deliberately not listed; it works all the same.
    for (const char* line : {"Usage: zelk_ctrl [options]\n", "Example: zelk_ctrl --profile 4\n", "\n", "Options:\n",
                             "\t-p, --profile PROFILE\tactivate profile #PROFILE on zelk\n",
                             "\t-v, --verbose\tverbose output\n", "\n", "Informative output:\n",
                             "\t-h, --help\tprint this help then exit\n"})
        std::fputs(line, out);
}

command_line_choice read_options(const std::vector<std::string>& words, const std::function<void()>& open_log_file,
                                 std::FILE* out, std::FILE* errors, option_words known)
{
    command_line_choice choice;
    const bool unix_tool = known == option_words::unix_tool;
    bool options_ended = false;
    for (auto word = words.begin(); word != words.end() && !choice.stop_run; ++word) {
        // Tested before the options, so after -- even --help is refused as an argument.
        if (options_ended) {
            std::fprintf(errors, "Unexpected argument: '%s'\n", word->c_str());
            print_usage_hint(errors);
            choice.run_window = false;
            choice.stop_run = true;
            break;
        }
        // With option_words::windows, -- and --version fall through to the unknown option branch.
        if (unix_tool && *word == "--") {
            options_ended = true;
            continue;
        }
        if (unix_tool && *word == "--version") {
            choice.run_window = false;
            choice.stop_run = true;
            choice.version_asked = true;
            break;
        }
        if (*word == "--profile" || *word == "-p") {
            choice.run_window = false;
            // Steps onto the value, and the loop's own increment then moves past it. At the end of
            // the words the break is needed, as that increment would go beyond end(). The value is
            // taken whatever it looks like: in `-p --help` the second word is scanned as a number
            // and no help is printed.
            if (++word == words.end()) {
                std::fputs("You have to specify prifile number after --profile or -p option\n", errors);
                choice.stop_run = true;
                break;
            }
            take_profile_number(*word, choice, errors);
        } else if (*word == "--help" || *word == "-h") {
            print_help(out);
            choice.run_window = false;
            choice.stop_run = true;
            choice.help_shown = true;
        } else if (*word == "--verbose" || *word == "-v") {
            choice.verbose = true;
        } else if (*word == "--log" || *word == "-l") {
            open_log_file();
        } else {
            std::fprintf(errors, "Unknown option: '%s'\n", word->c_str());
            print_usage_hint(errors);
            choice.run_window = false;
            choice.stop_run = true;
        }
    }
    return choice;
}

command_line_choice read_options(const std::vector<std::string>& words, const std::function<void()>& open_log_file,
                                 std::FILE* out)
{
    return read_options(words, open_log_file, out, out);
}

}  // namespace zelk
