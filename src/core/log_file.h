// The -l option: the event log goes to a new file in the current folder,
// named after the local time at which the option was read.
#pragma once

namespace zelk {

void open_log_file();

}  // namespace zelk
