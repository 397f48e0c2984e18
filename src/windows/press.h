// Pressing a device button: the one operation that writes to the port.
#pragma once

namespace zelk {

// Presses `button` (1 to 8) for `interval` ms (> 0) and returns when it has
// been released. The thread takes only its timer messages meanwhile.
void press_button(int button, int interval);

}  // namespace zelk
