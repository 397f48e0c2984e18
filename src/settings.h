// The settings file ".\ZELK4p.ini" in the current directory: only the port
// address, section "zelk control", key "port address". Read, never written.
#pragma once

namespace zelk {

extern int port_address;  // the data register of the parallel port

// True with `port_address` set (0x278 when the file, section or key is
// missing); false after the malformed-value box has been closed.
bool load_settings();

}  // namespace zelk
