#include "MorvaneCore/Scroll/TeleprompterScrollController.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace morvane {

namespace {

// A frame's time step: negative or not a number is 0, and a long gap between frames counts as 0.25 s.
double frameStep(double dt) noexcept {
    return dt > 0 ? std::min(dt, 0.25) : 0.0;
}

// Age (seconds since the aligner's last placement) beyond which speech no longer counts as live.
constexpr double liveMatchAge = 0.75;
// A decaying look-ahead below this many words is dropped.
constexpr double negligibleLeadWords = 0.0001;

} // namespace

TeleprompterScrollController::TeleprompterScrollController(ScriptLayoutMap layoutMap, double viewportHeight,
                                                           double focalLineRatio)
    : layout_(std::move(layoutMap)), viewportHeight_(viewportHeight), focalLineRatio_(focalLineRatio) {}

void TeleprompterScrollController::setLayoutMap(ScriptLayoutMap layoutMap) {
    layout_ = ScriptLayoutLookup(std::move(layoutMap));
}

double TeleprompterScrollController::maxScrollY() const noexcept {
    return std::max(layout_.map().totalContentHeight - 0.45 * viewportHeight_, 0.0);
}

double TeleprompterScrollController::clampedTargetY(double wordPosition) const noexcept {
    return std::min(std::max(layout_.targetY(wordPosition, focalLineOffset()), 0.0), maxScrollY());
}

void TeleprompterScrollController::restartWordTracking(std::int64_t wordIndex) noexcept {
    frozenWordPosition_ = static_cast<double>(wordIndex);
    lastCommittedWordIndex_ = wordIndex;
    hasInitializedWordTracking_ = true;
}

TeleprompterScrollController::VoiceFollowTick
TeleprompterScrollController::tickVoiceFollow(double dt, double now, const AlignmentSnapshot& snapshot,
                                              bool isSpeaking, double leadWords) noexcept {
    const double d = frameStep(dt);

    if (isManualOverride_) {
        manualOverrideRemaining_ -= d;
        if (manualOverrideRemaining_ > 0) {
            return {currentScrollY_, std::nullopt};
        }
        // The override has settled: follow on from the word the user left at the focal line. This
        // frame neither reads the snapshot nor moves.
        isManualOverride_ = false;
        manualOverrideRemaining_ = 0;
        const std::int64_t word = layout_.wordIndex(currentScrollY_ + focalLineOffset());
        restartWordTracking(word);
        activePredictiveLeadWords_ = 0;
        return {currentScrollY_, word};
    }

    const std::int64_t committed = snapshot.committedWordIndex;
    if (!hasInitializedWordTracking_) {
        restartWordTracking(committed);
    } else {
        const std::int64_t previous = lastCommittedWordIndex_;
        lastCommittedWordIndex_ = committed;
        if (committed < previous) {
            // The aligner was moved back (re-anchored earlier in the script): so does the floor.
            frozenWordPosition_ = static_cast<double>(committed);
            activePredictiveLeadWords_ = 0;
        }
    }

    const std::int64_t base = std::max(committed, snapshot.volatileWordIndex);
    const double age = std::max(now - snapshot.lastMatchTime, 0.0);
    const double decay = std::exp(-d / silenceDecayTau);

    double position = 0;
    if (isSpeaking && snapshot.state == AlignmentState::tracking && age < liveMatchAge) {
        // Guards against values that are not finite: carried into the smoothed lead, −∞ turns into
        // not a number on the next tick, and that would stay there for good.
        const double requestedLead = leadWords > 0 ? leadWords : 0.0;
        double wantedLead =
            std::min(0.65 * requestedLead + std::min(0.72 * age * snapshot.estimatedWPS, 1.5), 2.2);
        if (!std::isfinite(wantedLead)) {
            wantedLead = 0;
        }
        activePredictiveLeadWords_ =
            activePredictiveLeadWords_ + (1 - decay) * (wantedLead - activePredictiveLeadWords_);
        position = std::max(frozenWordPosition_, static_cast<double>(base) + activePredictiveLeadWords_);
    } else {
        activePredictiveLeadWords_ = decay * activePredictiveLeadWords_;
        if (activePredictiveLeadWords_ < negligibleLeadWords) {
            activePredictiveLeadWords_ = 0;
        }
        // Lost or finished: the volatile word is not trusted.
        const bool holdsCommitted =
            snapshot.state == AlignmentState::offScriptHold || snapshot.state == AlignmentState::completed;
        const std::int64_t anchor = holdsCommitted ? committed : base;
        position = std::max(frozenWordPosition_, static_cast<double>(anchor));
    }
    frozenWordPosition_ = position;

    targetScrollY_ = clampedTargetY(position);

    const bool far = std::abs(targetScrollY_ - spring_.position) >= 2 * layout_.averageLineHeight();
    spring_.step(targetScrollY_, d, far ? 0.26 : 0.14, far ? 1600 : 850);
    if (std::abs(targetScrollY_ - spring_.position) < deadbandPoints && std::abs(spring_.velocity) < 2) {
        spring_.snap(targetScrollY_);
    }
    currentScrollY_ = spring_.position;
    return {currentScrollY_, std::nullopt};
}

TeleprompterScrollController::ClassicAutoScrollTick
TeleprompterScrollController::tickClassicAutoScroll(double dt, double wpm, double averageWordsPerLine,
                                                    double lineHeight) noexcept {
    const double d = frameStep(dt);

    if (isManualOverride_) {
        manualOverrideRemaining_ -= d;
        if (manualOverrideRemaining_ <= 0) {
            isManualOverride_ = false;
            manualOverrideRemaining_ = 0;
        }
        return {currentScrollY_, layout_.wordIndex(currentScrollY_ + focalLineOffset())};
    }

    // A rate or a line length that is not a number takes its lower bound. An offset that is still
    // not a number, or −∞ (no lower bound is applied, so nothing stops an endless move up), moves
    // nothing: carried into the offset and the spring, it would stay there. An endless move down
    // stops at the end, as any other.
    const double wordsPerSecond = wpm / 60 > 0.5 ? wpm / 60 : 0.5;
    const double wordsPerLine = averageWordsPerLine > 2 ? averageWordsPerLine : 2.0;
    const double speed = lineHeight * wordsPerSecond / wordsPerLine;
    const double moved = currentScrollY_ + d * speed;
    const double y =
        std::min(moved > -std::numeric_limits<double>::infinity() ? moved : currentScrollY_, maxScrollY());
    currentScrollY_ = y;
    targetScrollY_ = y;
    spring_.snap(y);

    const std::int64_t word = layout_.wordIndex(y + focalLineOffset());
    restartWordTracking(word);
    return {y, word};
}

void TeleprompterScrollController::applyManualScroll(double deltaY, double settleDuration) noexcept {
    isManualOverride_ = true;
    // A settle time that is not a number counts as 0: a countdown left at NaN would never end in
    // fixed-pace mode.
    manualOverrideRemaining_ = settleDuration > 0 ? settleDuration : 0.0;
    activePredictiveLeadWords_ = 0;

    // A delta that is not a number moves nothing: the offset and the spring would never recover.
    const double delta = std::isnan(deltaY) ? 0.0 : deltaY;
    const double y = std::min(std::max(currentScrollY_ + delta, 0.0), maxScrollY());
    currentScrollY_ = y;
    targetScrollY_ = y;
    spring_.snap(y);
    // Word tracking is left alone: it is re-anchored when the override ends in voice-follow.
}

void TeleprompterScrollController::jump(std::int64_t toWordIndex, bool animated) noexcept {
    isManualOverride_ = false;
    manualOverrideRemaining_ = 0;
    activePredictiveLeadWords_ = 0;

    const std::int64_t word = std::max<std::int64_t>(toWordIndex, 0);
    restartWordTracking(word);

    targetScrollY_ = clampedTargetY(static_cast<double>(word));
    if (!animated) {
        currentScrollY_ = targetScrollY_;
        spring_.snap(targetScrollY_);
    }
}

void TeleprompterScrollController::reset() noexcept {
    isManualOverride_ = false;
    manualOverrideRemaining_ = 0;
    activePredictiveLeadWords_ = 0;
    frozenWordPosition_ = 0;
    lastCommittedWordIndex_ = 0;
    currentScrollY_ = 0;
    targetScrollY_ = 0;
    hasInitializedWordTracking_ = false;
    spring_ = CriticallyDampedSpring{};
}

} // namespace morvane
