// The box that reports an error found after the command line: caption
// "Faluire", one OK button. Returns when the user has closed it.
#pragma once

namespace zelk {

void show_failure(const char* text);

}  // namespace zelk
