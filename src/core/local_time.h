// A reading of the local clock, as the event log and its file names use it.
#pragma once

namespace zelk {

struct local_time {
    int year = 0;
    int month = 0;  // 1 to 12
    int day = 0;
    int hour = 0;   // 0 to 23
    int minute = 0;
    int second = 0;
    int milliseconds = 0;
};

}  // namespace zelk
