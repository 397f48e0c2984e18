// The command line: the option loop and the texts it prints.
#pragma once

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace zelk {

struct command_line_choice {
    bool run_window = true;  // false: profile mode, or the run stopped
    bool stop_run = false;   // the command line itself ended the run
    bool help_shown = false; // -h or --help ended it, which is no error
    bool version_asked = false; // --version ended it: the entry prints the version
    int profile = -1;        // the button to press in profile mode; -1: none given
    bool verbose = false;    // -v: the entry switches the event log on
};

void print_usage_hint(std::FILE* out = stdout);
void print_help(std::FILE* out = stdout);

// The Windows program's words, or those and the ones every Unix tool takes:
// --version, and -- to end the options (the program takes no operands, so
// any word after it is refused).
enum class option_words { windows, unix_tool };

// Reads the options in `words` (the arguments, without the program's own
// name) and returns what they decide; the caller applies it. Only `-l` acts
// at once: each calls `open_log_file`, since the log file is named after the
// moment its option is read. The help text goes to `out`, a refusal (its
// message and the usage hint) to `errors`.
command_line_choice read_options(const std::vector<std::string>& words, const std::function<void()>& open_log_file,
                                 std::FILE* out, std::FILE* errors, option_words known = option_words::windows);

// Every text to `out`, refusals included, as the Windows program prints them.
command_line_choice read_options(const std::vector<std::string>& words, const std::function<void()>& open_log_file,
                                 std::FILE* out = stdout);

}  // namespace zelk
