// Every refusal and error the Linux program says goes to standard error
// as one line of its own: "zelk_ctrl: MESSAGE".
#pragma once

#include <string_view>

namespace zelk {

void say_error(std::string_view message);

}  // namespace zelk
