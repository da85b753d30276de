#pragma once

#include "MorvaneCore/Alignment/AlignmentState.h"

#include <cstdint>

namespace morvane {

// What the aligner publishes after every update: where the speaker is, in display words (indices
// into ParsedScript::plainSpokenWords). Equality over all fields.
struct AlignmentSnapshot {
    std::int64_t committedWordIndex = 0; // the last word the speaker has surely said
    std::int64_t volatileWordIndex = 0;  // the word the speaker has reached, not yet committed
    AlignmentState state = AlignmentState::idle;
    double estimatedWPS = 0;  // speaking rate in display words per second
    double confidence = 0;    // of the last placement, 0 to 1
    double lastMatchTime = 0; // recognizer clock (seconds) of the last placement or re-anchoring

    friend bool operator==(const AlignmentSnapshot&, const AlignmentSnapshot&) = default;
};

} // namespace morvane
