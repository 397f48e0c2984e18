// The -l option: a log file in the current folder named after the local time.
#pragma once

namespace zelk {

void open_log_file();

}  // namespace zelk
