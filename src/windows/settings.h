// The settings file ".\ZELK4p.ini" in the current directory, read through
// Windows' private-profile reading. Read, never written.
#pragma once

namespace zelk {

// True with `port_address` set (0x278 when the file, section or key is
// missing); false after the malformed-value box has been closed.
bool load_settings();

}  // namespace zelk
