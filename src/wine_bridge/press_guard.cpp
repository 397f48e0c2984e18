#include "press_guard.h"

namespace zelk {

bool press_guard::arm(const press_lines& lines)
{
    if (guardian_)
        return true;
    auto guardian = std::make_unique<release_guardian>();
    if (!guardian->start(lines.descriptor(), lines.raw_writer()))
        return false;
    guardian->arm();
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
