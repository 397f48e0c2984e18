#include "window_mode.h"

namespace zelk {

// Placeholder until the forms exist: window mode ends at once.
void run_window_mode() {}

}  // namespace zelk
