#include "said_error.h"

#include <cstdio>

namespace zelk {

void say_error(std::string_view message)
{
    std::fprintf(stderr, "zelk_ctrl: %.*s\n", static_cast<int>(message.size()), message.data());
}

}  // namespace zelk
