#include "log_file.h"

#include "event_log.h"
#include "local_clock.h"

namespace zelk {

void open_log_file()
{
    open_log_file_named(log_file_name(read_local_time()));
}

}  // namespace zelk
