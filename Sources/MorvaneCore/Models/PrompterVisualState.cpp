/*
 * Visibility and expansion follow from the case alone: a countdown at 0 still counts as expanded.
 */
#include "MorvaneCore/Models/PrompterVisualState.h"

namespace morvane {

bool PrompterVisualState::isVisible() const noexcept {
    return case_ != Case::dismissed;
}

bool PrompterVisualState::isExpanded() const noexcept {
    return case_ != Case::dismissed && case_ != Case::tuckedPill;
}

} // namespace morvane
