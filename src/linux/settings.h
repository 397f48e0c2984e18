// The settings file ./ZELK4p.ini of the current folder: the port address.
#pragma once

namespace zelk {

extern int port_address;  // the base address of the port; 0x278 unless the file says otherwise

// Reads `port_address`. False after a malformed value or an unreadable file,
// once the reason has been printed on standard error.
bool load_settings();

}  // namespace zelk
