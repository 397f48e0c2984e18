// Reading one value from INI text the way Windows' private-profile reading
// does, so a ZELK4p.ini written for the Windows program means the same here.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zelk {

// The value of `key` in `section` of the file whose bytes are `file`, or
// nothing when the section or the key is missing. The file may be UTF-16
// (little- or big-endian) or UTF-8 with a byte-order mark, or have none. Section and key names match without regard to ASCII case; blanks
// around names and value are dropped; a value wrapped in a pair of matching
// quotes (" or ') loses them; lines starting with ';' are comments; the first
// matching key wins, also across repeated sections of the same name. Lines
// that are neither a section, a key=value pair nor a comment are skipped.
std::optional<std::string> read_profile_value(std::string_view file, std::string_view section, std::string_view key);

}  // namespace zelk
