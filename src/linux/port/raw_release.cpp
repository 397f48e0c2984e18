#include "raw_release.h"

namespace zelk {

int release_lines(int descriptor, raw_line_writer write) noexcept
{
    return retry_release([=] { return write(descriptor, 0xff); });
}

}  // namespace zelk
