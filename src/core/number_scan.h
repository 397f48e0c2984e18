// Reading a whole word as a number, the way the command line and the
// settings file accept it: decimal ("42", " +042"), or hexadecimal after a
// leading 0 and one or more x ("0x2A", "0XX2a"). Nothing may follow the
// digits, not even white space.
#pragma once

#include <string_view>

namespace zelk {

enum class number_status {
    accepted,
    malformed,  // not a number of either form
    too_large,  // a well-formed number above the int range
    too_small,  // a well-formed number below the int range
};

struct scanned_number {
    number_status status = number_status::malformed;
    int value = 0;  // meaningful only when accepted
};

scanned_number scan_number(std::string_view text);

}  // namespace zelk
