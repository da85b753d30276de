// Frame-by-frame runs of the scroll controller at 60 Hz against a simulated aligner.
#include "MorvaneCore/Scroll/TeleprompterScrollController.h"
#include "ScrollControllerFixture.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <gtest/gtest.h>
#include <optional>

namespace morvane {
namespace {

using namespace scrolltest;

constexpr double leadWords = 0.6;
constexpr double wordsPerSecond = 2.5;

// A speaker reading steadily from `startWord` at `startTime`, as the aligner reports it: each word is
// committed when it has been said, the next one is tentatively reached, and the last match is the
// moment the committed word was placed. Before the first word the aligner is idle.
struct Reader {
    std::int64_t startWord = 0;
    double startTime = 0;

    AlignmentSnapshot at(double now) const {
        const auto said = static_cast<std::int64_t>(std::floor((now - startTime) * wordsPerSecond));
        if (said < 1) {
            return {startWord, startWord, AlignmentState::idle, wordsPerSecond, 1.0, startTime};
        }
        const std::int64_t committed = startWord + said;
        return {committed,      committed + 1, AlignmentState::tracking,
                wordsPerSecond, 0.9,           startTime + static_cast<double>(said) / wordsPerSecond};
    }
};

// The same speaker pausing: the aligner turns to pausedSilence with the volatile word on the committed one.
AlignmentSnapshot paused(AlignmentSnapshot s) {
    s.state = AlignmentState::pausedSilence;
    s.volatileWordIndex = s.committedWordIndex;
    return s;
}

double timeOf(int frameNumber) {
    return frameNumber * frame;
}

std::int64_t focalWord(const TeleprompterScrollController& scroll) {
    return scroll.layoutMap().wordIndex(scroll.currentScrollY() + scroll.focalLineOffset());
}

// Runs `frames` frames of steady reading from `first`, checking on every frame that the offset only
// moves forward and never passes its target, and, once the spring has caught up, that it trails the
// target by under a third of a line and holds the spoken word on the focal line.
void readSteadily(TeleprompterScrollController& scroll, const Reader& reader, int first, int frames) {
    double previous = scroll.currentScrollY();
    for (int n = first; n < first + frames; ++n) {
        const double now = timeOf(n);
        const AlignmentSnapshot s = reader.at(now);
        const auto tick = scroll.tickVoiceFollow(frame, now, s, true, leadWords);
        ASSERT_FALSE(tick.reanchorWordIndex) << "frame " << n;
        ASSERT_GE(tick.scrollY, previous) << "frame " << n;
        ASSERT_LE(tick.scrollY, scroll.targetScrollY()) << "frame " << n;
        ASSERT_GE(scroll.activePredictiveLeadWords(), 0) << "frame " << n;
        ASSERT_LE(scroll.activePredictiveLeadWords(), 2.2) << "frame " << n;
        if (n >= first + 120) {
            ASSERT_LT(scroll.targetScrollY() - tick.scrollY, lineHeight / 3) << "frame " << n;
            ASSERT_GE(focalWord(scroll), s.committedWordIndex - 1) << "frame " << n;
            ASSERT_LE(focalWord(scroll), s.committedWordIndex + 3) << "frame " << n;
        }
        previous = tick.scrollY;
    }
}

TEST(TeleprompterScrollScenario, SpeakerReadingSteadily) {
    auto scroll = controller();
    const Reader reader{100, 0};
    scroll.jump(reader.startWord, false);
    readSteadily(scroll, reader, 0, 60 * 20);
    // 20 s at 2.5 words a second: 49 words said, with the look-ahead held on the focal line.
    EXPECT_EQ(reader.at(timeOf(60 * 20 - 1)).committedWordIndex, 149);
    EXPECT_GT(scroll.targetScrollY(), expectedTarget(scroll, 150));
    EXPECT_LT(scroll.targetScrollY(), expectedTarget(scroll, 150 + 2.2));
}

TEST(TeleprompterScrollScenario, PauseDecaysTheLookAheadWithoutMovingBack) {
    auto scroll = controller();
    const Reader reader{40, 0};
    scroll.jump(reader.startWord, false);
    readSteadily(scroll, reader, 0, 60 * 6);
    const double leadAtPause = scroll.activePredictiveLeadWords();
    ASSERT_GT(leadAtPause, 0.3);

    const int pauseStart = 60 * 6;
    const AlignmentSnapshot stopped = paused(reader.at(timeOf(pauseStart)));
    double targetAtPause = 0;
    double previousLead = leadAtPause;
    double previousY = scroll.currentScrollY();
    int leadGoneAt = -1;
    int settledAt = -1;
    for (int n = 0; n < 60 * 3; ++n) {
        const auto tick = scroll.tickVoiceFollow(frame, timeOf(pauseStart + n), stopped, false, leadWords);
        if (n == 0) {
            targetAtPause = scroll.targetScrollY();
        }
        // The position keeps what the look-ahead reached; the offset creeps up to it and stops.
        ASSERT_EQ(scroll.targetScrollY(), targetAtPause) << "frame " << n;
        ASSERT_GE(tick.scrollY, previousY) << "frame " << n;
        ASSERT_LE(scroll.activePredictiveLeadWords(), previousLead) << "frame " << n;
        if (leadGoneAt < 0 && scroll.activePredictiveLeadWords() == 0) {
            leadGoneAt = n;
        }
        if (settledAt < 0 && tick.scrollY == targetAtPause) {
            settledAt = n;
        }
        if (settledAt >= 0) {
            ASSERT_EQ(tick.scrollY, targetAtPause) << "frame " << n;
        }
        previousLead = scroll.activePredictiveLeadWords();
        previousY = tick.scrollY;
    }
    // Time constant 35 ms: after one 60 Hz frame 62% of the lead is left, after 0.5 s none.
    EXPECT_GT(leadGoneAt, 5);
    EXPECT_LT(leadGoneAt, 30);
    EXPECT_GE(settledAt, 0);
    EXPECT_LT(settledAt, 60);

    // Speaking again from where the pause left off: forward from the held position, never back.
    const Reader resumed{stopped.committedWordIndex, timeOf(pauseStart + 60 * 3)};
    const double held = scroll.currentScrollY();
    readSteadily(scroll, resumed, pauseStart + 60 * 3, 60 * 4);
    EXPECT_GT(scroll.currentScrollY(), held + 20);
}

TEST(TeleprompterScrollScenario, ManualScrollSettlesAndHandsBackToVoiceFollow) {
    auto scroll = controller();
    const Reader reader{100, 0};
    scroll.jump(reader.startWord, false);
    readSteadily(scroll, reader, 0, 60 * 6);

    const int scrolledAt = 60 * 6;
    scroll.applyManualScroll(-3 * lineHeight, 1.49);
    const double held = scroll.currentScrollY();
    const std::int64_t wordAtFocalLine = focalWord(scroll);
    // 89 frames leave 1.49 − 89/60 ≈ 0.0067 s; the 90th ends the override.
    std::optional<std::int64_t> handedBack;
    int frames = 0;
    while (!handedBack && frames < 200) {
        ++frames;
        const double now = timeOf(scrolledAt + frames);
        // The speaker reads on, but the offset is the user's for now.
        const auto tick = scroll.tickVoiceFollow(frame, now, reader.at(now), true, leadWords);
        ASSERT_EQ(tick.scrollY, held) << "frame " << frames;
        handedBack = tick.reanchorWordIndex;
    }
    EXPECT_EQ(frames, 90);
    ASSERT_TRUE(handedBack);
    EXPECT_EQ(*handedBack, wordAtFocalLine);
    EXPECT_LT(*handedBack, reader.at(timeOf(scrolledAt + frames)).committedWordIndex - 5);
    EXPECT_FALSE(scroll.isManualOverride());

    // The host re-anchors the aligner on that word and the speaker goes on from there: the offset
    // goes on smoothly from where the user left it instead of jumping back to the old place. It may
    // first settle back by less than one word's share of a line (3 points), since the word at the
    // focal line was taken from inside that word.
    const int handBackFrame = scrolledAt + frames;
    const Reader fromThere{*handedBack, timeOf(handBackFrame)};
    double previous = scroll.currentScrollY();
    for (int n = handBackFrame + 1; n < handBackFrame + 60; ++n) {
        const double now = timeOf(n);
        const auto tick = scroll.tickVoiceFollow(frame, now, fromThere.at(now), true, leadWords);
        ASSERT_GT(tick.scrollY, held - lineHeight / wordsPerLine) << "frame " << n;
        ASSERT_LT(std::abs(tick.scrollY - previous), 2.0) << "frame " << n;
        previous = tick.scrollY;
    }
    readSteadily(scroll, fromThere, handBackFrame + 60, 60 * 5);
    EXPECT_GT(scroll.currentScrollY(), held + 20);
}

// A jump while the speaker reads: at once, the offset is on the new place in the same frame; animated,
// it glides there monotonically without passing it.
TEST(TeleprompterScrollScenario, JumpAtOnceAndAnimated) {
    for (const bool animated : {false, true}) {
        SCOPED_TRACE(animated ? "animated" : "at once");
        auto scroll = controller();
        scroll.jump(40, false);
        readSteadily(scroll, Reader{40, 0}, 0, 60 * 3);

        const int jumpedAt = 60 * 3;
        const double before = scroll.currentScrollY();
        scroll.jump(600, animated);
        const double target = scroll.targetScrollY();
        ASSERT_DOUBLE_EQ(target, expectedTarget(scroll, 600));
        EXPECT_EQ(scroll.currentScrollY(), animated ? before : target);

        // The host re-anchors the aligner on word 600, where the speaker goes on.
        const Reader fromThere{600, timeOf(jumpedAt)};
        double previous = scroll.currentScrollY();
        int arrivedAt = -1;
        for (int n = 1; n <= 60 * 3; ++n) {
            const double now = timeOf(jumpedAt + n);
            const auto tick = scroll.tickVoiceFollow(frame, now, fromThere.at(now), true, leadWords);
            ASSERT_GE(tick.scrollY, previous) << "frame " << n;
            ASSERT_LE(tick.scrollY, scroll.targetScrollY()) << "frame " << n;
            // The far spring's speed limit: 1,600 points a second.
            ASSERT_LE(tick.scrollY - previous, 1600 * frame) << "frame " << n;
            if (arrivedAt < 0 && scroll.targetScrollY() - tick.scrollY < 1) {
                arrivedAt = n;
            }
            previous = tick.scrollY;
        }
        ASSERT_GE(arrivedAt, 0);
        if (animated) {
            // About 1,650 points to cover at up to 1,600 points a second, then the final approach.
            EXPECT_GT(arrivedAt, 60);
            EXPECT_LT(arrivedAt, 150);
        } else {
            EXPECT_EQ(arrivedAt, 1);
        }
    }
}

TEST(TeleprompterScrollScenario, AnimatedJumpBackGlidesUpWithoutPassingTheTarget) {
    auto scroll = controller();
    scroll.jump(900, false);
    scroll.jump(50, true);
    const double target = scroll.targetScrollY();
    const AlignmentSnapshot there{50, 50, AlignmentState::idle, 2.5, 1, 0};
    double previous = scroll.currentScrollY();
    for (int n = 0; n < 180; ++n) {
        const double y = scroll.tickVoiceFollow(frame, 0, there, false, leadWords).scrollY;
        ASSERT_LE(y, previous) << "frame " << n;
        ASSERT_GE(y, target) << "frame " << n;
        previous = y;
    }
    EXPECT_EQ(scroll.currentScrollY(), target);
}

} // namespace
} // namespace morvane
