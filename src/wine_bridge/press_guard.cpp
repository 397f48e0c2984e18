#include "press_guard.h"

#include <cerrno>

namespace zelk {

bool press_guard::arm(const press_lines& lines, pid_t client)
{
    if (guardian_)
        return true;
    auto guardian = std::make_unique<release_guardian>();
    // No deadline: the program times the hold, and its release comes as an
    // access; a client seen stopped past the margin is released for.
    errno = 0;
    if (!guardian->start(lines.descriptor(), lines.raw_writer()) || !guardian->arm(std::nullopt, client)) {
        if (errno == 0)
            errno = ECHILD;  // gone, or not answering
        return false;
    }
    guardian_ = std::move(guardian);
    return true;
}

void press_guard::stand_down() noexcept
{
    if (guardian_)
        guardian_->stand_down();
    guardian_.reset();
}

}  // namespace zelk
