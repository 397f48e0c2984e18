// Window mode: the main window and its application loop.
#pragma once

namespace zelk {

// Creates the main window and the about box and runs until the main window
// is closed.
void run_window_mode();

}  // namespace zelk
