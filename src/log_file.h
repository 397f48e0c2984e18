// Opening the event log's file, named after the moment of the -l option.
#pragma once

namespace zelk {

void open_log_file();

}  // namespace zelk
