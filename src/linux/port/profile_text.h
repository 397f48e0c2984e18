// Reading one value from INI text the way Windows' private-profile reading
// does, so a ZELK4p.ini written for the Windows program means the same here.
// The rules below were found by running the Windows program's own reading
// under Wine on each kind of file.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace zelk {

// The text GetPrivateProfileStringA puts into a buffer of `buffer_size`
// characters for `key` in `section` of the file whose bytes are `file`, or
// nothing when the caller's default would be used instead. In detail:
//
// - Encoding: UTF-16 little- or big-endian or UTF-8 after its byte-order
//   mark; without a mark, single-byte text kept byte for byte. Text read as
//   Unicode comes back in code page 1252 (a Western Windows): characters
//   beyond it become '?', except those Windows gives a similar-looking ASCII
//   character, such as the full-width digits.
// - Lines end at CR or LF, each on its own. Blanks (space, tab, VT, FF and
//   ^Z, 0x1A) around lines, names and values are dropped; ';' starts a
//   comment line.
// - A section line runs from '[' to the last ']' on the line. Only the first
//   section of the name counts: a later one of the same name is never read.
// - Names match without regard to ASCII case. The first line naming the key
//   wins; a line of the bare key without '=' gives no value (the default),
//   even when a line with a value follows.
// - A NUL ends a name or a value (the rest of its line is lost).
// - A value wrapped in a pair of matching quotes (" or ') loses them. At
//   most buffer_size - 1 characters are kept; a quoted value of exactly
//   buffer_size - 1 characters loses its last one too.
std::optional<std::string> read_profile_value(std::string_view file, std::string_view section, std::string_view key,
                                              std::size_t buffer_size);

}  // namespace zelk
