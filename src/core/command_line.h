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
    int profile = -1;        // the button to press in profile mode; -1: none given
};

void print_usage_hint(std::FILE* out = stdout);
void print_help(std::FILE* out = stdout);

// Reads the options in `words` (the arguments, without the program's own
// name). `-v` sets `verbose` at once, and each `-l` calls `open_log_file`
// at once. Texts go to `out`.
command_line_choice read_options(const std::vector<std::string>& words, const std::function<void()>& open_log_file,
                                 std::FILE* out = stdout);

}  // namespace zelk
