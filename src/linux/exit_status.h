// The exit statuses of the Linux program, which scripts rely on. A run
// ended by a signal ends by that signal (128+N in a shell).
#pragma once

namespace zelk {

enum class exit_status : int {
    done = 0,            // a press made, or the help text or the version shown
    failure = 1,         // the settings file or the port failed, or the press could not be made or
                         // timed, or the help text could not be written: nothing is left pressed
    usage_error = 2,     // the command line was refused, or asked for window mode
    release_failed = 3,  // the port refused the release byte: the button may still be pressed
};

}  // namespace zelk
