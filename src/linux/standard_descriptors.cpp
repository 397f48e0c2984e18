#include "standard_descriptors.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace zelk {

bool reserve_standard_descriptors() noexcept
{
    for (int standard = 0; standard <= 2; ++standard) {
        if (fcntl(standard, F_GETFD) >= 0 || errno != EBADF)
            continue;
        // open gives the lowest free number: this one, as the lower ones are taken.
        const int taken = open("/dev/null", standard == 0 ? O_WRONLY : O_RDONLY);
        if (taken != standard) {
            if (taken >= 0)
                close(taken);
            return false;
        }
    }
    return true;
}

}  // namespace zelk
