// The exit statuses of the Linux program, which scripts rely on.
#pragma once

namespace zelk {

enum class exit_status : int {
    done = 0,           // a press made, or the help text shown
    failure = 1,        // the settings file or the port failed
    usage_error = 2,    // the command line was refused, or asked for window mode
};

}  // namespace zelk
