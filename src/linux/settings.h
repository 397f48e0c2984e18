// The settings file ./ZELK4p.ini of the current folder: the port address.
#pragma once

namespace zelk {

// Reads `port_address`. False after a malformed value or an unreadable file,
// once the reason has been printed on standard error.
bool load_settings();

}  // namespace zelk
