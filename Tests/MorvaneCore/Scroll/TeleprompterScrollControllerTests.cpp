#include "MorvaneCore/Scroll/CriticallyDampedSpring.h"
#include "MorvaneCore/Scroll/TeleprompterScrollController.h"
#include "ScrollControllerFixture.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace morvane {
namespace {

using namespace scrolltest;

// NaN fails every ordered comparison, so what a clamp does with it depends on how the clamp is
// written. The tests feed it in to pin down one outcome for each input.
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
// Infinity can be capped like a large number, but infinity times 0 is NaN, so rows with an
// infinite rate exercise both routes.
constexpr double infinity = std::numeric_limits<double>::infinity();

// The derived values follow from the 200-point viewport: a focal ratio of 0.3 gives 60 points, and
// 0.45 of the viewport, 90 points, is what remains below the offset at the furthest scroll.
TEST(TeleprompterScrollController, StartsAtRestWithItsDerivedValues) {
    const auto scroll = controller();
    EXPECT_EQ(scroll.currentScrollY(), 0);
    EXPECT_EQ(scroll.targetScrollY(), 0);
    EXPECT_FALSE(scroll.isManualOverride());
    EXPECT_EQ(scroll.activePredictiveLeadWords(), 0);
    EXPECT_EQ(scroll.layoutMap(), uniformLayout());
    EXPECT_EQ(scroll.viewportHeight(), viewport);
    EXPECT_EQ(scroll.focalLineRatio(), focalRatio);
    EXPECT_DOUBLE_EQ(scroll.focalLineOffset(), 60);
    EXPECT_DOUBLE_EQ(scroll.maxScrollY(), 6000 - 90);
}

// The limit is the content height less 0.45 of the viewport, never below 0. With 6000 points of
// content and a viewport of 400 that is 6000 − 180 = 5820; with 50 points and a viewport of 200
// the result of −40 becomes 0.
TEST(TeleprompterScrollController, MaxScrollStopsWith45PercentOfAViewportLeft) {
    struct Case {
        std::string name;
        double contentHeight, viewportHeight, expected;
    };
    const std::vector<Case> cases = {
        {"long content", 6000, 200, 5910},
        {"exactly 45% of a viewport", 90, 200, 0},
        {"shorter content", 50, 200, 0},
        {"a taller viewport", 6000, 400, 5820},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptLayoutMap map = uniformLayout();
        map.totalContentHeight = c.contentHeight;
        // Built with a viewport of 100 and resized afterwards, so a limit fixed at construction
        // would show up as 5955 instead of 5910 in the first row.
        TeleprompterScrollController scroll(map, 100, focalRatio);
        scroll.setViewportHeight(c.viewportHeight);
        EXPECT_DOUBLE_EQ(scroll.maxScrollY(), c.expected);
    }
}

TEST(TeleprompterScrollController, ShortContentKeepsEveryTargetAtZero) {
    ScriptLayoutMap map = uniformLayout(2);
    // 50 points is less than the 90 that must stay in view, so the upper limit meets the lower one
    // at 0 and no target has room to move.
    map.totalContentHeight = 50;
    TeleprompterScrollController scroll(map, viewport, focalRatio);
    scroll.jump(15, false);
    EXPECT_EQ(scroll.currentScrollY(), 0);
    for (int i = 0; i < 30; ++i) {
        scroll.tickVoiceFollow(frame, 0.1, snapshot(19, 19), true, 2);
        EXPECT_EQ(scroll.targetScrollY(), 0);
        EXPECT_EQ(scroll.currentScrollY(), 0);
    }
    // Without the limit this tick would move the offset by 2.5 points: 200 words a minute over
    // ten-word lines of 30 points is 10 points a second, for a quarter second.
    scroll.tickClassicAutoScroll(0.25, 200, 10, 30);
    EXPECT_EQ(scroll.currentScrollY(), 0);
}

TEST(TeleprompterScrollController, LayoutAndViewportChangesTakeEffectInTheNextCall) {
    auto scroll = controller();
    scroll.jump(100, false);
    EXPECT_DOUBLE_EQ(scroll.currentScrollY(), 300 - 60);
    // At half of the 200-point viewport the focal line sits 100 points down instead of 60, so the
    // same word needs an offset 40 points smaller.
    scroll.setFocalLineRatio(0.5);
    scroll.jump(100, false);
    EXPECT_DOUBLE_EQ(scroll.currentScrollY(), 300 - 100);
    ScriptLayoutMap taller = uniformLayout();
    // Only tops and heights are doubled; the word ranges stay as they are. Word 100 therefore
    // still starts the eleventh line, which moves from 300 to 600 points.
    for (auto& line : taller.lines) {
        line.minY *= 2;
        line.height *= 2;
    }
    taller.totalContentHeight *= 2;
    scroll.setLayoutMap(taller);
    EXPECT_EQ(scroll.layoutMap(), taller);
    scroll.jump(100, false);
    EXPECT_DOUBLE_EQ(scroll.currentScrollY(), 600 - 100);
}

// Live ticks with a constant age of the last match: the look-ahead settles on the wanted lead, and
// the offset follows the spoken word with it. Rows with earlier rates first tick at word 5 with
// those rates: whatever they gave must not stay in the look-ahead.
TEST(TeleprompterScrollController, LookAheadSettlesOnTheWantedLead) {
    struct Case {
        std::string name;
        // The wanted lead is 0.65 × leadWords plus 0.72 × age × wps, with the second share capped
        // at 1.5 and the sum at 2.2. The first row gives 1.3 + 1.08 = 2.38, cut to 2.2; the row
        // with rate 4.5 gives 0.65 plus 2.268 cut to 1.5.
        double leadWords, age, wps, expected;
        std::vector<double> earlierRates = {};
    };
    const std::vector<Case> cases = {
        {"capped at 2.2 words", 2, 0.5, 3, 2.2},
        {"the settings' lead and the rate", 0.6, 0.2, 2.5, 0.65 * 0.6 + 0.72 * 0.2 * 2.5},
        {"a negative lead counts as 0", -1, 0.1, 3, 0.72 * 0.1 * 3},
        {"a lead that is not a number counts as 0", nan, 0.1, 3, 0.72 * 0.1 * 3},
        {"the rate's share capped at 1.5 words", 1, 0.7, 4.5, 0.65 + 1.5},
        {"a fresh match adds nothing for the rate", 0, 0, 3, 0},
        {"a rate that is not a number gives no lead", 1, 0.2, nan, 0},
        // A wanted lead of −∞ carried into the look-ahead makes it not a number on the next tick.
        {"a rate of −∞ gives no lead", 1, 0.2, -infinity, 0},
        {"a rate of −∞ once leaves no mark", 1, 0.1, 2.5, 0.65 + 0.72 * 0.1 * 2.5, {2.5, -infinity, 2.5}},
        {"an endless rate is capped as any other", 1, 0.2, infinity, 0.65 + 1.5},
        {"an endless rate on a fresh match gives no lead", 0, 0, infinity, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto scroll = controller();
        double now = 10;
        for (const double rate : c.earlierRates) {
            // The clock and the match time advance together, so the age of the match stays at the
            // row's value on every tick.
            now += frame;
            scroll.tickVoiceFollow(frame, now, snapshot(5, 5, AlignmentState::tracking, rate, now - c.age),
                                   true, c.leadWords);
        }
        // 120 frames are 2 seconds, about 57 time constants of 0.035 s. What is left of the gap is
        // far below the 1e-12 tolerance, so the look-ahead can be compared with the wanted lead
        // itself.
        for (int i = 0; i < 120; ++i) {
            now += frame;
            scroll.tickVoiceFollow(frame, now, snapshot(50, 50, AlignmentState::tracking, c.wps, now - c.age),
                                   true, c.leadWords);
        }
        EXPECT_NEAR(scroll.activePredictiveLeadWords(), c.expected, 1e-12);
        EXPECT_FALSE(std::isnan(scroll.targetScrollY()));
        EXPECT_NEAR(scroll.targetScrollY(), expectedTarget(scroll, 50 + c.expected), 1e-9);
        // The spring only has to be within the deadband here: inside that distance it may be put
        // onto the target or may still be gliding, depending on its speed.
        EXPECT_NEAR(scroll.currentScrollY(), scroll.targetScrollY(),
                    TeleprompterScrollController::deadbandPoints)
            << "the offset follows";
    }
}

// The reproducer as it was reported, in its own layout (100 lines of ten words, 40 points apart, a
// viewport of 1000, the focal line at the top): one tick at a rate of −∞ between two at 2.5 words a
// second must not stop the offset from following the speaker to word 50 (≈ 203 points; it stayed
// at 21.26 while the look-ahead was not a number).
TEST(TeleprompterScrollController, ARateOfMinusInfinityOnceLeavesTheOffsetFollowing) {
    ScriptLayoutMap map;
    for (std::int64_t i = 0; i < 100; ++i) {
        map.lines.push_back({i, i * 10, i * 10 + 9, static_cast<double>(i) * 40, 40});
    }
    map.totalContentHeight = 4000;
    TeleprompterScrollController scroll(map, 1000, 0);
    const auto tick = [&](std::int64_t word, double wps) {
        scroll.tickVoiceFollow(frame, 0.1, snapshot(word, word, AlignmentState::tracking, wps, 0), true, 1);
    };
    tick(5, 2.5);
    tick(5, -infinity);
    tick(5, 2.5);
    for (int i = 0; i < 120; ++i) {
        tick(50, 2.5);
    }
    EXPECT_TRUE(std::isfinite(scroll.activePredictiveLeadWords()));
    EXPECT_NEAR(scroll.targetScrollY(), expectedTarget(scroll, 50 + scroll.activePredictiveLeadWords()),
                1e-9);
    // Compared with a plain number rather than with the target, so that a target and an offset
    // that are wrong in the same way cannot agree with each other.
    EXPECT_NEAR(scroll.currentScrollY(), 203, 1);
}

// Frame by frame, the look-ahead closes 1 − exp(−dt / 0.035) of its gap while the speaker is live
// and keeps exp(−dt / 0.035) of itself in silence, dropping to 0 below 0.0001 words.
TEST(TeleprompterScrollController, LookAheadMovesByItsTimeConstantEachFrame) {
    struct Step {
        std::string name;
        bool live;
        // The steps run on one controller, so each expected lead builds on the one before: 0.8335
        // × exp(−frame / 0.035) gives the 0.5177 of the second step. Reordering or removing a step
        // changes all later values.
        double dt, expectedLead;
    };
    // Values worked out by hand (Python); the wanted lead is 2.2 words.
    const std::vector<Step> steps = {
        {"one live frame from 0", true, frame, 0.8334806532460067},
        {"one silent frame", false, frame, 0.5177124717299203},
        {"a silent quarter second", false, 0.25, 0.0004092466990610214},
        {"just above 0.0001 it stays", false, 0.0475, 0.00010533811223935618},
        {"below 0.0001 (0.000065) it drops to 0", false, frame, 0},
    };
    auto scroll = controller();
    const double now = 30;
    // The uncapped lead would be 2.38 words. The first step tells the two orders apart: capping
    // before smoothing gives 2.2 × 0.379 = 0.833, while smoothing 2.38 would give about 0.90.
    const auto s = snapshot(50, 50, AlignmentState::tracking, 3, now - 0.5);
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        scroll.tickVoiceFollow(step.dt, now, s, step.live, 2);
        EXPECT_NEAR(scroll.activePredictiveLeadWords(), step.expectedLead, 1e-15);
        // A tolerance would accept a tiny remainder. The decay alone never reaches 0, so the
        // cut-off has to store exactly 0.
        if (step.expectedLead == 0) {
            EXPECT_EQ(scroll.activePredictiveLeadWords(), 0);
        }
    }
}

// The look-ahead grows only when the state is tracking, the speaker is speaking and the last match
// is less than 0.75 s old. The rows break one of these at a time where they can, and also show
// which word the position is taken from.
TEST(TeleprompterScrollController, LookAheadOnlyWhileTheSpeakerIsLive) {
    struct Case {
        std::string name;
        AlignmentState state;
        bool isSpeaking;
        // A negative age is counted as 0. The rate's share is then 0, but 0.65 × leadWords
        // remains, which is why the row with a match from the future still expects a lead.
        double age;
        std::int64_t volatileWord;
        bool live;
        // This is the larger of the committed and the volatile word, except when off script or
        // completed, where the committed word alone counts.
        double position; // without the look-ahead
    };
    const std::vector<Case> cases = {
        {"tracking and speaking", AlignmentState::tracking, true, 0.1, 53, true, 53},
        {"a match just under 0.75 s old", AlignmentState::tracking, true, 0.7499, 53, true, 53},
        {"a match from the future counts as fresh", AlignmentState::tracking, true, -2, 53, true, 53},
        {"silent", AlignmentState::tracking, false, 0.1, 53, false, 53},
        {"a match 0.75 s old is stale", AlignmentState::tracking, true, 0.75, 53, false, 53},
        {"paused", AlignmentState::pausedSilence, true, 0.1, 53, false, 53},
        {"idle", AlignmentState::idle, true, 0.1, 53, false, 53},
        {"off script: the volatile word is ignored", AlignmentState::offScriptHold, true, 0.1, 53, false, 50},
        {"completed: the volatile word is ignored", AlignmentState::completed, true, 0.1, 53, false, 50},
        {"a volatile word behind the committed one", AlignmentState::tracking, false, 0.1, 45, false, 50},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto scroll = controller();
        const double now = 20;
        scroll.tickVoiceFollow(frame, now, snapshot(50, c.volatileWord, c.state, 3, now - c.age),
                               c.isSpeaking, 1);
        const double lead = scroll.activePredictiveLeadWords();
        // The controller is new and has had one frame, so any positive lead was gained in this
        // tick and a lead of 0 means that the tick did not count as live.
        EXPECT_EQ(lead > 0, c.live);
        EXPECT_DOUBLE_EQ(scroll.targetScrollY(), expectedTarget(scroll, c.position + lead));
    }
}

// The floor is the furthest position reached since the committed word last moved back. Going from
// 56 to 20 restarts it at the volatile word 25, which then holds against 21; going to 10 off
// script restarts it at 10, since the volatile word is not used there.
TEST(TeleprompterScrollController, PositionNeverMovesBackUnlessTheCommittedWordDoes) {
    struct Step {
        std::int64_t committed, volatileWord;
        AlignmentState state;
        double position;
    };
    constexpr auto paused = AlignmentState::pausedSilence;
    const std::vector<Step> steps = {
        {50, 55, paused, 55},
        {52, 52, paused, 55}, // the floor holds
        {56, 58, paused, 58},
        {56, 57, paused, 58}, // a volatile word that falls back does not pull the position
        {20, 25, paused, 25}, // committed word moved back: the floor follows it down
        {21, 21, paused, 25},
        {10, 12, AlignmentState::offScriptHold, 10},
        {10, 30, AlignmentState::offScriptHold, 10},
    };
    auto scroll = controller();
    for (std::size_t i = 0; i < steps.size(); ++i) {
        SCOPED_TRACE("step " + std::to_string(i));
        const Step& step = steps[i];
        // Silence and a lead of 0 keep the look-ahead out of the target, so the target shows the
        // floor alone.
        scroll.tickVoiceFollow(frame, 1, snapshot(step.committed, step.volatileWord, step.state), false, 0);
        EXPECT_DOUBLE_EQ(scroll.targetScrollY(), expectedTarget(scroll, step.position));
    }
}

TEST(TeleprompterScrollController, CommittedWordMovingBackRestartsTheLookAhead) {
    auto scroll = controller();
    // Half a second is enough to settle on 0.65 + 0.72 × 0.2 × 3 = 1.082 words. Kept across the
    // move back, that lead would stand well above the 0.41 words a new controller gains in one
    // frame.
    for (int i = 0; i < 30; ++i) {
        scroll.tickVoiceFollow(frame, 5, snapshot(80, 80, AlignmentState::tracking, 3, 4.8), true, 1);
    }
    ASSERT_GT(scroll.activePredictiveLeadWords(), 1);

    // A controller that sees word 30 first starts its look-ahead from 0; so must this one.
    auto fresh = controller();
    fresh.tickVoiceFollow(frame, 5, snapshot(30, 30, AlignmentState::tracking, 3, 4.8), true, 1);
    // The match times and rates equal those of the fresh controller, so any difference in the
    // results could come only from state left by word 80.
    scroll.tickVoiceFollow(frame, 5, snapshot(30, 30, AlignmentState::tracking, 3, 4.8), true, 1);
    EXPECT_DOUBLE_EQ(scroll.activePredictiveLeadWords(), fresh.activePredictiveLeadWords());
    EXPECT_DOUBLE_EQ(scroll.targetScrollY(), fresh.targetScrollY());
}

TEST(TeleprompterScrollController, SilenceKeepsTheLookAheadReachedAsTheFloor) {
    auto scroll = controller();
    // One second of live ticks brings the position to about word 81.08, which is a target near
    // 183.2 points and lies above the one for word 81 checked below.
    for (int i = 0; i < 60; ++i) {
        scroll.tickVoiceFollow(frame, 5, snapshot(80, 80, AlignmentState::tracking, 3, 4.8), true, 1);
    }
    const double reached = scroll.targetScrollY();
    ASSERT_GT(reached, expectedTarget(scroll, 81));
    for (int i = 0; i < 60; ++i) {
        scroll.tickVoiceFollow(frame, 5 + i * frame, snapshot(80, 80, AlignmentState::pausedSilence), false,
                               1);
        // Exact equality matters: the look-ahead shrinks frame by frame, and a target computed
        // from it without the floor would creep back by small amounts.
        ASSERT_EQ(scroll.targetScrollY(), reached) << "frame " << i;
    }
    // The lead itself has decayed to 0 by now, so the held target can only come from the floor.
    EXPECT_EQ(scroll.activePredictiveLeadWords(), 0);
}

TEST(TeleprompterScrollController, FarTargetsUseTheSlowerStifferSpring) {
    struct Case {
        std::string name;
        // Scaling the lines also scales the distance that counts as far, which is two average line
        // heights: 60 points at scale 1 and 240 at scale 4. Hence 192 points is near in the last
        // row although 60 is far in the first.
        double lineScale; // line tops and heights times this
        std::int64_t word;
        double target;
        // The second pair belongs to the spring that must not be chosen. It is stepped as well, to
        // prove that the row can tell the two apart.
        double smoothTime, maxSpeed, otherSmoothTime, otherMaxSpeed;
    };
    // Average line height 30: far from 60 points on.
    const std::vector<Case> cases = {
        {"exactly two line heights away is far", 1, 40, 60, 0.26, 1600, 0.14, 850},
        {"just nearer is near", 1, 39, 57, 0.14, 850, 0.26, 1600},
        {"much farther", 1, 400, 1140, 0.26, 1600, 0.14, 850},
        // 120-point lines: 192 points is near, and past 850 × 0.14 = 119 points, where the near
        // spring's distance cap works.
        {"near, with the near speed cap at work", 4, 21, 192, 0.14, 850, 0.26, 1600},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptLayoutMap map = uniformLayout();
        for (auto& line : map.lines) {
            line.minY *= c.lineScale;
            line.height *= c.lineScale;
        }
        map.totalContentHeight *= c.lineScale;
        TeleprompterScrollController scroll(map, viewport, focalRatio);
        scroll.tickVoiceFollow(frame, 0, snapshot(c.word, c.word, AlignmentState::pausedSilence), false, 0);
        ASSERT_DOUBLE_EQ(scroll.targetScrollY(), c.target);
        // A default spring starts at rest on 0, as the controller does, so one identical step must
        // give the same position to the last bit.
        CriticallyDampedSpring expected;
        expected.step(c.target, frame, c.smoothTime, c.maxSpeed);
        CriticallyDampedSpring other;
        other.step(c.target, frame, c.otherSmoothTime, c.otherMaxSpeed);
        // If both springs landed on the same value, the check below would pass whichever one the
        // controller used.
        ASSERT_NE(expected.position, other.position);
        EXPECT_EQ(scroll.currentScrollY(), expected.position);
    }
}

TEST(TeleprompterScrollController, SettlesExactlyOnTheTargetAndStaysThere) {
    auto scroll = controller();
    const auto still = snapshot(85, 85, AlignmentState::pausedSilence);
    int frames = 0;
    // The bound of 600 frames ends the loop if the offset never equals the target. A damped spring
    // only approaches its target, so exact equality depends on the deadband putting it there.
    do {
        scroll.tickVoiceFollow(frame, 0, still, false, 0);
        ++frames;
    } while (scroll.currentScrollY() != scroll.targetScrollY() && frames < 600);
    EXPECT_DOUBLE_EQ(scroll.currentScrollY(), expectedTarget(scroll, 85));
    EXPECT_GT(frames, 10);
    EXPECT_LT(frames, 120);
    // Once landed, the spring must have no speed left, or the following ticks would carry the
    // offset off the target again.
    for (int i = 0; i < 30; ++i) {
        const double scrollY = scroll.tickVoiceFollow(frame, 0, still, false, 0).scrollY;
        EXPECT_EQ(scrollY, scroll.targetScrollY());
    }
}

// The spring is put onto its target only when it is within 0.35 points of it and slower than 2 points
// a second; otherwise the offset is the spring's own step.
TEST(TeleprompterScrollController, DeadbandSetsTheSpringOnTheTargetOnlyWhenCloseAndSlow) {
    // From rest, one near step leaves about 97.6% of the distance, at about 2.7 times the distance
    // per second.
    struct Case {
        std::string name;
        double distance;
        bool lands;
    };
    const std::vector<Case> cases = {
        {"0.3 points away: 0.293 left at 0.8 points a second", 0.3, true},
        {"0.4 points away: 0.390 left", 0.4, false},
    };
    const auto still = snapshot(100, 100, AlignmentState::pausedSilence);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto scroll = controller();
        scroll.jump(100, false); // at rest on 240
        ASSERT_EQ(scroll.currentScrollY(), 240);
        // Moving the focal line up by the wanted distance shifts the target by the same amount
        // while the spring stays at rest: an offset of 59.7 instead of 60 puts the target at
        // 240.3.
        scroll.setFocalLineRatio((60 - c.distance) / viewport);
        scroll.tickVoiceFollow(frame, 0, still, false, 0);
        const double target = scroll.targetScrollY();
        ASSERT_NEAR(target - 240, c.distance, 1e-9);
        // A separate spring with the same start shows where the offset would go without the
        // deadband, which is what the row that does not land must match.
        CriticallyDampedSpring free{240, 0};
        free.step(target, frame, 0.14, 850);
        EXPECT_EQ(scroll.currentScrollY(), c.lands ? target : free.position);
    }

    // Gliding 57 points from rest (worked out by hand): frames 31 to 34 come within 0.35 points at 3.7
    // to 2.0 points a second; frame 35 is the first that is also slow enough.
    auto scroll = controller();
    // This spring is stepped alongside the controller and never put onto the target, so the two
    // must agree on every frame until the controller lands.
    CriticallyDampedSpring free;
    const auto there = snapshot(39, 39, AlignmentState::pausedSilence);
    int closeButFast = 0;
    int landedAt = -1;
    for (int n = 1; n <= 60 && landedAt < 0; ++n) {
        SCOPED_TRACE("frame " + std::to_string(n));
        scroll.tickVoiceFollow(frame, 0, there, false, 0);
        ASSERT_EQ(scroll.targetScrollY(), 57);
        free.step(57, frame, 0.14, 850);
        if (scroll.currentScrollY() == 57) {
            landedAt = n;
        } else {
            ASSERT_EQ(scroll.currentScrollY(), free.position);
            // Counts the frames on which distance alone would have allowed landing. They prove
            // that the speed condition is what delays it.
            closeButFast += std::abs(57 - free.position) < 0.35 ? 1 : 0;
        }
    }
    EXPECT_EQ(landedAt, 35);
    EXPECT_EQ(closeButFast, 4);
}

// The frame step is held between 0 and 0.25 s, and NaN counts as 0. A controller given the raw
// step must match one given the clamped step in both the tick result and the look-ahead.
TEST(TeleprompterScrollController, FrameStepIsClamped) {
    struct Case {
        std::string name;
        double dt, sameAs;
    };
    const std::vector<Case> cases = {
        {"negative", -1, 0},
        {"not a number", nan, 0},
        {"a long gap", 3, 0.25},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto scroll = controller();
        auto reference = controller();
        // Several ticks are compared because a wrong step would also leave different spring speed
        // or look-ahead behind, which shows only in later results.
        for (int i = 0; i < 5; ++i) {
            const auto s = snapshot(300, 302, AlignmentState::tracking, 3, 0.2);
            const auto result = scroll.tickVoiceFollow(c.dt, 0.5, s, true, 1);
            const auto expected = reference.tickVoiceFollow(c.sameAs, 0.5, s, true, 1);
            EXPECT_EQ(result, expected);
            EXPECT_EQ(scroll.activePredictiveLeadWords(), reference.activePredictiveLeadWords());
        }
    }
}

// A manual scroll adds its delta to the offset directly, without the spring, and holds the sum
// between 0 and the limit. From 300, a delta of −1000 stops at 0 and 1e6 stops at 5910.
TEST(TeleprompterScrollController, ManualScrollMovesAtOnceWithinTheContent) {
    struct Case {
        std::string name;
        double deltaY, expected;
    };
    const std::vector<Case> cases = {
        {"up a little", -100, 200},
        {"down", 250, 550},
        {"past the top", -1000, 0},
        {"past the end", 1e6, 5910},
        {"not a number moves nothing", nan, 300},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto scroll = controller();
        scroll.jump(120, false);
        ASSERT_DOUBLE_EQ(scroll.currentScrollY(), 300);
        scroll.applyManualScroll(c.deltaY, 1);
        // The override starts for the NaN row too: the delta is dropped, but the call still counts
        // as a manual scroll.
        EXPECT_TRUE(scroll.isManualOverride());
        EXPECT_DOUBLE_EQ(scroll.currentScrollY(), c.expected);
        // The target moves along with the offset, so no distance is left between them for the
        // spring to close.
        EXPECT_DOUBLE_EQ(scroll.targetScrollY(), c.expected);
    }
}

TEST(TeleprompterScrollController, ManualScrollDropsTheLookAhead) {
    auto scroll = controller();
    scroll.tickVoiceFollow(frame, 1, snapshot(120, 120, AlignmentState::tracking, 3, 0.9), true, 1);
    ASSERT_GT(scroll.activePredictiveLeadWords(), 0);
    // A delta of 0 moves nothing, which shows that the lead is dropped by the call itself and not
    // by a change of offset.
    scroll.applyManualScroll(0, 1);
    EXPECT_EQ(scroll.activePredictiveLeadWords(), 0);
}

// Each tick takes its clamped step off the countdown and the override ends once the rest is 0 or
// less. With 0.09 s, five frames leave about 0.007 s and the sixth ends it; with 0.6 s, three gaps
// counted as 0.25 s each are needed.
TEST(TeleprompterScrollController, ManualOverrideCountsDownThenHandsTheFocalWordBack) {
    struct Case {
        std::string name;
        double settleDuration;
        std::vector<double> frames; // time steps of the ticks; the last one ends the override
    };
    const std::vector<Case> cases = {
        {"settles after 0.09 s at 60 Hz", 0.09, {frame, frame, frame, frame, frame, frame}},
        {"settle time 0 ends at the next tick", 0, {frame}},
        {"a negative settle time ends at the next tick", -2, {frame}},
        {"a settle time that is not a number ends at the next tick", nan, {frame}},
        {"a frame step of 0 does not count down", 0.02, {0, 0, frame, frame}},
        {"a countdown at exactly 0 has ended", 0, {0}},
        {"nor does one that is not a number", 0.02, {nan, frame, frame}},
        {"long gaps count 0.25 s each", 0.6, {5, 5, 5}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto scroll = controller();
        scroll.jump(300, false);
        scroll.applyManualScroll(-95, c.settleDuration);
        const double held = scroll.currentScrollY();
        const double heldTarget = scroll.targetScrollY();
        // The word at the focal line: 840 − 95 + 60 = 805 points down, 25 / 30 into line 26.
        const std::int64_t focalWord = scroll.layoutMap().wordIndex(held + 60);
        ASSERT_EQ(focalWord, 268);
        for (std::size_t i = 0; i < c.frames.size(); ++i) {
            SCOPED_TRACE("tick " + std::to_string(i));
            // The snapshot is not used while the override runs, nor on the frame that ends it.
            const auto result = scroll.tickVoiceFollow(c.frames[i], 9, snapshot(600, 610), true, 2);
            EXPECT_EQ(result.scrollY, held);
            EXPECT_EQ(scroll.targetScrollY(), heldTarget);
            const bool last = i + 1 == c.frames.size();
            EXPECT_EQ(scroll.isManualOverride(), !last);
            // The word at the focal line is handed back on one tick only, the one that ends the
            // override; the ticks before it return no value.
            EXPECT_EQ(result.reanchorWordIndex, last ? std::optional<std::int64_t>(focalWord) : std::nullopt);
        }
        // Voice-follow then goes on from the focal word once the host has re-anchored the aligner.
        scroll.tickVoiceFollow(frame, 10, snapshot(focalWord, focalWord, AlignmentState::idle), false, 0);
        EXPECT_DOUBLE_EQ(scroll.targetScrollY(), expectedTarget(scroll, static_cast<double>(focalWord)));
        // Word 268 aims at 744 points and the offset was held at 745, so following resumes with a
        // shift of less than a line instead of a visible leap.
        EXPECT_LT(std::abs(scroll.currentScrollY() - held), lineHeight);
    }
}

TEST(TeleprompterScrollController, AnotherManualScrollRestartsTheCountdown) {
    auto scroll = controller();
    scroll.applyManualScroll(200, 0.09);
    // Four frames use up about 0.067 of the 0.09 s. Without a restart the next two frames would
    // end the override, so the five ticks after the second scroll would not all come back empty.
    for (int i = 0; i < 4; ++i) {
        EXPECT_FALSE(scroll.tickVoiceFollow(frame, 0, snapshot(0, 0), false, 0).reanchorWordIndex);
    }
    scroll.applyManualScroll(30, 0.09);
    for (int i = 0; i < 5; ++i) {
        EXPECT_FALSE(scroll.tickVoiceFollow(frame, 0, snapshot(0, 0), false, 0).reanchorWordIndex) << i;
    }
    // The sixth frame after the second scroll ends the override. The two deltas add up to an
    // offset of 230, so the focal line is at 290 points.
    EXPECT_EQ(scroll.tickVoiceFollow(frame, 0, snapshot(0, 0), false, 0).reanchorWordIndex,
              scroll.layoutMap().wordIndex(230 + 60));
}

TEST(TeleprompterScrollController, ClassicAutoScrollAdvancesAtTheWordRate) {
    struct Case {
        std::string name;
        double dt, wpm, averageWordsPerLine, lineHeightPoints, expected;
    };
    const std::vector<Case> cases = {
        {"145 words a minute, ten-word lines", frame, 145, 10, 30, frame * (30 * (145.0 / 60) / 10)},
        {"0 words a minute still moves at half a word a second", frame, 0, 10, 30, frame * (30 * 0.5 / 10)},
        {"0 words per line divides by 2", frame, 145, 0, 30, frame * (30 * (145.0 / 60) / 2)},
        {"a long gap counts 0.25 s", 4, 145, 10, 30, 0.25 * (30 * (145.0 / 60) / 10)},
        {"a negative step does not move", -1, 145, 10, 30, 0},
        {"a step that is not a number does not move", nan, 145, 10, 30, 0},
        {"no lower bound: a negative line height moves up", 0.25, 145, 10, -30,
         -0.25 * (30 * (145.0 / 60) / 10)},
        // Values that are not numbers take the lower bounds of the pace; an advance that still is
        // not a number moves nothing. Carried into the offset, it would stop every later tick.
        {"a rate that is not a number: half a word a second", frame, nan, 10, 30, frame * (30 * 0.5 / 10)},
        {"words per line that are not a number divide by 2", frame, 145, nan, 30,
         frame * (30 * (145.0 / 60) / 2)},
        {"a line height that is not a number does not move", frame, 145, 10, nan, 0},
        {"an endless pace over a step of 0 does not move", 0, infinity, 10, 30, 0},
        // Upward there is no bound to stop at: an offset of −∞ would stay there, in the spring too.
        {"a line height of −∞ does not move", frame, 145, 10, -infinity, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto scroll = controller();
        const auto result =
            scroll.tickClassicAutoScroll(c.dt, c.wpm, c.averageWordsPerLine, c.lineHeightPoints);
        EXPECT_DOUBLE_EQ(result.scrollY, c.expected);
        EXPECT_EQ(scroll.currentScrollY(), result.scrollY);
        // Target and offset are set together, so a later voice-follow tick starts without a
        // leftover distance from the classic mode.
        EXPECT_EQ(scroll.targetScrollY(), result.scrollY);
        EXPECT_EQ(result.estimatedWordIndex, scroll.layoutMap().wordIndex(result.scrollY + 60));
        // The next ordinary tick goes on from there.
        EXPECT_DOUBLE_EQ(scroll.tickClassicAutoScroll(0.25, 120, 10, 30).scrollY, result.scrollY + 0.25 * 6);
    }
}

TEST(TeleprompterScrollController, ClassicAutoScrollStopsAtTheEndAndHoldsForAManualScroll) {
    auto scroll = controller();
    scroll.jump(2000, false);
    ASSERT_DOUBLE_EQ(scroll.currentScrollY(), 5910);
    // At two words per line this pace would advance about 16 points in the tick, so the result
    // shows the limit at work rather than a standstill.
    EXPECT_DOUBLE_EQ(scroll.tickClassicAutoScroll(0.25, 260, 2, 30).scrollY, 5910);
    // The focal line is at 5970 points, the top of the last line, whose first word is 1990.
    EXPECT_EQ(scroll.tickClassicAutoScroll(0.25, 260, 2, 30).estimatedWordIndex, 1990);

    scroll.applyManualScroll(-600, 0.03);
    // The manual scroll leads away from the end, so the ticks below stand still because of the
    // override and not because of the limit.
    const double held = scroll.currentScrollY();
    ASSERT_DOUBLE_EQ(held, 5310);
    const std::int64_t word = scroll.layoutMap().wordIndex(held + 60);
    // Held while the countdown runs and on the tick that ends it, then moving again.
    EXPECT_EQ(scroll.tickClassicAutoScroll(frame, 145, 10, 30),
              (TeleprompterScrollController::ClassicAutoScrollTick{held, word}));
    EXPECT_TRUE(scroll.isManualOverride());
    // The first frame leaves about 0.013 of the 0.03 s and this one ends the override, yet it
    // still returns the held values. The braced value is in parentheses so that the macro does not
    // split it at its comma.
    EXPECT_EQ(scroll.tickClassicAutoScroll(frame, 145, 10, 30),
              (TeleprompterScrollController::ClassicAutoScrollTick{held, word}));
    EXPECT_FALSE(scroll.isManualOverride());
    EXPECT_GT(scroll.tickClassicAutoScroll(frame, 145, 10, 30).scrollY, held);
}

// The classic tick runs the same countdown as voice-follow, with the same step clamp and the same
// end at 0 or less. It hands back no re-anchor word, only the held offset and the word at its
// focal line.
TEST(TeleprompterScrollController, ClassicOverrideEndsWhenItsCountdownReachesZero) {
    struct Case {
        std::string name;
        double settleDuration;
        std::vector<double> frames; // time steps of the held ticks; the last one ends the override
    };
    const std::vector<Case> cases = {
        {"settle time 0 ends on a tick of step 0", 0, {0}},
        {"exactly 0 left after two steps", 0.05, {0.025, 0.025}},
        {"a negative settle time", -1, {frame}},
        {"a settle time that is not a number", nan, {frame}},
        {"a step that is not a number does not count down", 0.02, {nan, frame, frame}},
        {"long gaps count 0.25 s each", 0.3, {2, 2}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto scroll = controller();
        scroll.jump(300, false);
        scroll.applyManualScroll(-95, c.settleDuration);
        const TeleprompterScrollController::ClassicAutoScrollTick held{
            scroll.currentScrollY(), scroll.layoutMap().wordIndex(scroll.currentScrollY() + 60)};
        for (std::size_t i = 0; i < c.frames.size(); ++i) {
            SCOPED_TRACE("tick " + std::to_string(i));
            EXPECT_EQ(scroll.tickClassicAutoScroll(c.frames[i], 145, 10, 30), held);
            EXPECT_EQ(scroll.isManualOverride(), i + 1 < c.frames.size());
        }
        // The first tick after the override moves at once, so no part of the countdown is left
        // over.
        EXPECT_GT(scroll.tickClassicAutoScroll(frame, 145, 10, 30).scrollY, held.scrollY);
    }
}

TEST(TeleprompterScrollController, ClassicTicksThatMoveRestartWordTrackingAndHeldOnesDoNot) {
    for (const bool moves : {false, true}) {
        SCOPED_TRACE(moves ? "moving classic tick" : "held classic tick only");
        auto scroll = controller();
        // The floor goes to the volatile word 305, ahead of the committed 300.
        scroll.tickVoiceFollow(frame, 0, snapshot(300, 305, AlignmentState::pausedSilence), false, 0);
        // The scroll is cut off at offset 0, far above the word tracked before, so a floor
        // restarted from the classic position lies well below 302. The settle time of 0 lets the
        // next tick end the override.
        scroll.applyManualScroll(-600, 0);
        scroll.tickClassicAutoScroll(frame, 145, 10, 30); // ends the override without moving
        std::int64_t classicWord = 0;
        if (moves) {
            classicWord = scroll.tickClassicAutoScroll(frame, 145, 10, 30).estimatedWordIndex;
            // Guards the scenario: if the classic word were 302 or more, a restarted floor could
            // hold the position too and the last check would not tell the two cases apart.
            ASSERT_LT(classicWord, 302);
        }
        // Back in voice-follow at committed word 302: a floor restarted at the classic word lets the
        // position follow 302; the untouched floor holds it at 305.
        scroll.tickVoiceFollow(frame, 0, snapshot(302, 302, AlignmentState::pausedSilence), false, 0);
        // Word 302 is chosen to lie between the committed 300 and the floor 305. It is no move
        // back, which would restart the floor by itself, yet it is low enough for an old floor to
        // show.
        EXPECT_DOUBLE_EQ(scroll.targetScrollY(), expectedTarget(scroll, moves ? 302 : 305));
    }
}

// A jump moves the target at once in either mode; gliding leaves the offset to the spring on later
// ticks. Word numbers below 0 count as 0, and a target past the end is held at the limit.
TEST(TeleprompterScrollController, JumpGoesToTheWordAtOnceOrGliding) {
    struct Case {
        std::string name;
        std::int64_t word;
        bool animated;
        double target, current;
    };
    const std::vector<Case> cases = {
        {"at once", 120, false, 300, 300},
        {"gliding: the offset stays for now", 120, true, 300, 0},
        {"a negative word goes to word 0", -5, false, 0, 0},
        {"past the end stops at the end", 1'000'000, false, 5910, 5910},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto scroll = controller();
        // Starts an override of 5 seconds without moving, so the checks below prove that the jump
        // cancels it and its pending re-anchor.
        scroll.applyManualScroll(0, 5);
        scroll.jump(c.word, c.animated);
        EXPECT_FALSE(scroll.isManualOverride());
        EXPECT_DOUBLE_EQ(scroll.targetScrollY(), c.target);
        EXPECT_DOUBLE_EQ(scroll.currentScrollY(), c.current);
        // The next tick follows the snapshot; no re-anchor is handed back.
        const std::int64_t word = std::max<std::int64_t>(c.word, 0);
        EXPECT_FALSE(scroll.tickVoiceFollow(frame, 0, snapshot(word, word, AlignmentState::idle), false, 0)
                         .reanchorWordIndex);
    }
}

TEST(TeleprompterScrollController, JumpSetsTheFloorOutright) {
    auto scroll = controller();
    // One tick toward word 150 leaves a floor at 150 and a spring in motion, both of which the
    // jump has to replace.
    scroll.tickVoiceFollow(frame, 0, snapshot(150, 150, AlignmentState::pausedSilence), false, 0);
    scroll.jump(30, false);
    // The host re-anchored the aligner on word 30; an older snapshot at 150 would push forward.
    scroll.tickVoiceFollow(frame, 0, snapshot(30, 30, AlignmentState::idle), false, 0);
    EXPECT_DOUBLE_EQ(scroll.targetScrollY(), expectedTarget(scroll, 30));
    // The offset must still be exactly on word 30 after a tick. Speed left from the move toward
    // word 150 would have carried it away.
    EXPECT_DOUBLE_EQ(scroll.currentScrollY(), expectedTarget(scroll, 30));
}

// A reset clears motion, look-ahead, override and tracked words but keeps the layout and the focal
// ratio, so the new controller used for comparison is built with 0.4 as well.
TEST(TeleprompterScrollController, ResetBehavesAsANewControllerWithTheSameLayout) {
    auto scroll = controller();
    scroll.setFocalLineRatio(0.4);
    for (int i = 0; i < 40; ++i) {
        scroll.tickVoiceFollow(frame, 3, snapshot(200 + i, 202 + i, AlignmentState::tracking, 3, 2.9), true,
                               1);
    }
    // Leaves an override running at the time of the reset, in addition to the moving spring, the
    // look-ahead and a floor beyond word 200.
    scroll.applyManualScroll(-50, 3);
    scroll.reset();
    EXPECT_EQ(scroll.currentScrollY(), 0);
    EXPECT_EQ(scroll.targetScrollY(), 0);
    EXPECT_FALSE(scroll.isManualOverride());
    EXPECT_EQ(scroll.activePredictiveLeadWords(), 0);
    EXPECT_EQ(scroll.layoutMap(), uniformLayout());
    EXPECT_EQ(scroll.focalLineRatio(), 0.4);

    TeleprompterScrollController fresh(uniformLayout(), viewport, 0.4);
    for (int i = 0; i < 90; ++i) {
        // Integer division moves the committed word on once every ten frames. The words start at
        // 20, far below the earlier 200, so an old floor or spring position would show in the
        // first comparison.
        const auto s = snapshot(20 + i / 10, 21 + i / 10, AlignmentState::tracking, 2.5, 0.1 * i);
        // Both controllers receive identical calls and must agree exactly on each tick, which also
        // covers state the accessors above do not report, such as spring speed and floor.
        EXPECT_EQ(scroll.tickVoiceFollow(frame, 0.1 * i + 0.05, s, true, 0.6),
                  fresh.tickVoiceFollow(frame, 0.1 * i + 0.05, s, true, 0.6));
    }
    EXPECT_EQ(scroll.activePredictiveLeadWords(), fresh.activePredictiveLeadWords());
}

} // namespace
} // namespace morvane
