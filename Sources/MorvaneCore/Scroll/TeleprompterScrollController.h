#pragma once

#include "MorvaneCore/Alignment/AlignmentSnapshot.h"
#include "MorvaneCore/Scroll/CriticallyDampedSpring.h"
#include "MorvaneCore/Scroll/ScriptLayoutLookup.h"
#include "MorvaneCore/Scroll/ScriptLayoutMap.h"

#include <cstdint>
#include <optional>

namespace morvane {

// Turns the aligner's published position into the overlay's vertical scroll offset, once per
// display frame: voice-follow with a look-ahead while the speaker talks, or fixed-pace auto-scroll;
// user scrolling holds the offset for a settle time, after which voice-follow re-anchors on the word
// at the focal line. Offsets and heights are points, times seconds, word positions display words.
// Nothing here fails. No lock: drive it from one thread (the one rendering the overlay).
class TeleprompterScrollController {
public:
    struct VoiceFollowTick {
        double scrollY = 0;
        // Present on the frame that ends a manual override: the display word at the focal line, on
        // which the host re-anchors the aligner.
        std::optional<std::int64_t> reanchorWordIndex;

        friend bool operator==(const VoiceFollowTick&, const VoiceFollowTick&) = default;
    };

    struct ClassicAutoScrollTick {
        double scrollY = 0;
        std::int64_t estimatedWordIndex = 0; // the display word at the focal line

        friend bool operator==(const ClassicAutoScrollTick&, const ClassicAutoScrollTick&) = default;
    };

    // How far the spring may be from its target, at rest, before it is snapped onto it.
    static constexpr double deadbandPoints = 0.35;
    // Time constant of the look-ahead's decay once the speaker stops.
    static constexpr double silenceDecayTau = 0.035;

    // No argument is validated or clamped.
    TeleprompterScrollController(ScriptLayoutMap layoutMap, double viewportHeight, double focalLineRatio);

    double currentScrollY() const noexcept { return currentScrollY_; }
    double targetScrollY() const noexcept { return targetScrollY_; }
    bool isManualOverride() const noexcept { return isManualOverride_; }
    double activePredictiveLeadWords() const noexcept { return activePredictiveLeadWords_; }

    // The host replaces these whenever its layout changes; they take effect in the next call.
    const ScriptLayoutMap& layoutMap() const noexcept { return layout_.map(); }
    void setLayoutMap(ScriptLayoutMap layoutMap);
    double viewportHeight() const noexcept { return viewportHeight_; }
    void setViewportHeight(double viewportHeight) noexcept { viewportHeight_ = viewportHeight; }
    double focalLineRatio() const noexcept { return focalLineRatio_; }
    void setFocalLineRatio(double focalLineRatio) noexcept { focalLineRatio_ = focalLineRatio; }

    // How far below the viewport's top the line being spoken is held.
    double focalLineOffset() const noexcept { return viewportHeight_ * focalLineRatio_; }
    // Scrolling stops when 45% of a viewport height of content is left below the top edge.
    double maxScrollY() const noexcept;

    // One voice-follow frame, `dt` seconds after the last one (capped at 0.25); `now` is on the
    // clock of the snapshot's `lastMatchTime`, `isSpeaking` the host's voice-activity signal and
    // `leadWords` the requested look-ahead in words (below 0 or not a number: 0). A wanted look-ahead
    // that is not finite (from the snapshot's rate) counts as 0.
    VoiceFollowTick tickVoiceFollow(double dt, double now, const AlignmentSnapshot& snapshot, bool isSpeaking,
                                    double leadWords) noexcept;

    // One frame of scrolling at a fixed pace of `wpm` words per minute (at least 0.5 words a second)
    // over lines of `averageWordsPerLine` words (at least 2) and `lineHeight` points. A rate or a line
    // length that is not a number takes its lower bound; an advance that is not a number, or that
    // would take the offset to −∞, moves nothing.
    ClassicAutoScrollTick tickClassicAutoScroll(double dt, double wpm, double averageWordsPerLine,
                                                double lineHeight) noexcept;

    // The user scrolled by `deltaY` points: the offset moves at once, and the ticks hold it for
    // `settleDuration` seconds (a further call restarts the countdown). A delta or a settle time that
    // is not a number counts as 0.
    void applyManualScroll(double deltaY, double settleDuration) noexcept;

    // Moves to the display word `toWordIndex` (below 0: word 0), at once or, when `animated`,
    // gliding there over the following ticks. Ends a manual override.
    void jump(std::int64_t toWordIndex, bool animated) noexcept;

    // Back to the start of the script with word tracking cleared; the layout, viewport height and
    // focal line ratio stay.
    void reset() noexcept;

private:
    // The scroll offset that puts a word position on the focal line, within [0, maxScrollY].
    double clampedTargetY(double wordPosition) const noexcept;
    void restartWordTracking(std::int64_t wordIndex) noexcept;

    double currentScrollY_ = 0;
    double targetScrollY_ = 0;
    bool isManualOverride_ = false;
    ScriptLayoutLookup layout_;
    double viewportHeight_;
    double focalLineRatio_;
    double activePredictiveLeadWords_ = 0;
    CriticallyDampedSpring spring_;
    double manualOverrideRemaining_ = 0; // seconds
    // The floor of the voice-follow position: it only moves forward, except when the aligner's
    // committed word moves back; classic ticks that move, an ended override, jump and reset set it.
    double frozenWordPosition_ = 0;
    std::int64_t lastCommittedWordIndex_ = 0;
    bool hasInitializedWordTracking_ = false;
};

} // namespace morvane
