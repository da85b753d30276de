/*
 * Checks the two conversions of a line layout, word position to scroll height and height to word
 * index, along with the line heights they rest on. Most cases use small layouts whose answers can
 * be worked out by hand: find the line, take the fraction of it, apply that to its height or its
 * words. The rest cover empty maps, values that are not a number, lines out of order and word
 * indices at the ends of the 64-bit range.
 */
#include "MorvaneCore/Scroll/ScriptLayoutMap.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <limits>
#include <string>
#include <vector>

namespace morvane {
namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double infinity = std::numeric_limits<double>::infinity();
// An end + 1 computed in 64-bit integers would overflow at this index.
constexpr std::int64_t maxInt = std::numeric_limits<std::int64_t>::max();

// Three 30-point lines: words 0–9, 10–19 and 20–24.
ScriptLayoutMap threeLines() {
    // Each top is the previous bottom, so the distance to the next line and the line's own height
    // agree.
    return {{{0, 0, 9, 0, 30}, {1, 10, 19, 30, 30}, {2, 20, 24, 60, 30}}, 90};
}

TEST(ScriptLayoutMap, EmptyMapGivesZeroesAndTheDefaultLineHeight) {
    const ScriptLayoutMap empty;
    for (const double position : {0.0, 12.5, -4.0, nan}) {
        // A focal offset of -50 would push a computed target down to 50, so the 0 shows that an
        // empty map ignores the offset.
        EXPECT_EQ(empty.targetY(position, -50), 0);
        EXPECT_EQ(empty.wordIndex(position), 0);
    }
    EXPECT_EQ(empty.averageLineHeight(), 30.4);
}

TEST(ScriptLayoutMap, TargetYPutsTheWordPositionOnTheFocalLine) {
    struct Case {
        std::string name;
        double position, focalLineOffset, expected;
    };
    // The target is the line's top plus the fraction of its height, less the focal offset, and at
    // least 0. Position 15 is half of words 10 to 19: 30 + 15 - 10 = 35. Position 0 with offset
    // 100 would give -100 and is held at 0.
    const std::vector<Case> cases = {
        {"start of the script", 0, 0, 0},
        {"half-way through the first line", 5, 0, 15},
        {"half-way through the second line, held 10 points down", 15, 10, 35},
        {"the last fraction of a line stays on it", 9.5, 0, 28.5},
        {"a line's end + 1 belongs to the next line", 10, 0, 30},
        {"a five-word line", 22, 0, 60 + 0.4 * 30},
        {"negative positions count as 0", -3, -12, 12},
        {"not a number counts as 0", nan, -12, 12},
        {"past the end: the bottom of the last line", 1e9, 0, 90},
        {"infinity: the bottom of the last line", infinity, 5, 85},
        {"never above the top", 0, 100, 0},
        {"the focal offset can push a target to 0 exactly", 5, 15, 0},
    };
    const ScriptLayoutMap map = threeLines();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_DOUBLE_EQ(map.targetY(c.position, c.focalLineOffset), c.expected);
    }
}

TEST(ScriptLayoutMap, WordIndexAtHeight) {
    struct Case {
        std::string name;
        double y;
        std::int64_t expected;
    };
    // Height 45 is 15 of 30 points into the second line, half of its ten words, so 10 + 5 = 15. At
    // 90 the fraction is 1, which would lead to word 25; the answer stays at the line's last word,
    // 24.
    const std::vector<Case> cases = {
        {"above the first line", -40, 0},
        {"at the first line's top", 0, 0},
        {"middle of words 10 to 19", 45, 15},
        {"fraction 0.999 of words 10 to 19", 30 + 0.999 * 30, 19},
        {"just past a fraction boundary", 30 + 0.1 * 30, 11},
        {"the very bottom of the last line", 90, 24},
        {"below the last line", 500, 24},
        {"last line of five words, fraction 0.5", 75, 22},
        {"not a number: the first line's first word", nan, 0},
    };
    const ScriptLayoutMap map = threeLines();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(map.wordIndex(c.y), c.expected);
    }
}

TEST(ScriptLayoutMap, EffectiveHeightFallsBackToTheLineHeightWhenTheNextLineIsNotLower) {
    // Line 1 starts where line 0 starts; line 3 starts above line 2.
    const ScriptLayoutMap map{
        {{0, 0, 9, 0, 20}, {1, 10, 19, 0, 25}, {2, 20, 29, 40, 10}, {3, 30, 39, 35, 50}}, 85};
    EXPECT_EQ(map.effectiveHeight(0), 20); // next top not lower
    EXPECT_EQ(map.effectiveHeight(1), 40); // distance to the next top
    EXPECT_EQ(map.effectiveHeight(2), 10); // next top higher
    EXPECT_EQ(map.effectiveHeight(3), 50); // last line
    EXPECT_DOUBLE_EQ(map.targetY(5, 0), 10);
    EXPECT_DOUBLE_EQ(map.targetY(15, 0), 20);
    EXPECT_DOUBLE_EQ(map.targetY(25, 0), 45);
    // From the bottom up, the last line whose top is at or above y is line 3 (top 35) for any y
    // from 35 on, although line 2 starts lower: line 2 is never found.
    EXPECT_EQ(map.wordIndex(45), 32);
    // Below 35 the search reaches line 1 (top 0, effective height 40): 34 / 40 = 0.85 of its words.
    EXPECT_EQ(map.wordIndex(34), 18);
    EXPECT_EQ(map.wordIndex(84.9), 39);
}

TEST(ScriptLayoutMap, WordIndexOnOddLines) {
    struct Case {
        std::string name;
        ScriptLayoutMap map;
        double y;
        std::int64_t expected;
    };
    // The reversed range ends at its endWordIndex, 5. The widest span holds 2^64 words, too many
    // for a 64-bit count; half of them, 2^63, counted from the smallest index gives 0.
    const std::vector<Case> cases = {
        // Line 1's top is not a number, so line 0 keeps its own height of 0: fraction 0.
        {"line without height", {{{0, 0, 9, 0, 0}, {1, 10, 19, nan, 30}, {2, 20, 29, 100, 30}}, 130}, 50, 0},
        {"reversed word range", {{{0, 10, 5, 0, 30}}, 30}, 15, 5},
        {"near the largest word index",
         {{{0, maxInt - 5, maxInt, 0, 30}, {1, maxInt, maxInt, 30, 30}}, 60},
         0.999 * 30,
         maxInt},
        {"half-way through a span wider than 64 bits",
         {{{0, std::numeric_limits<std::int64_t>::min(), maxInt, 0, 30}}, 30},
         15,
         0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.map.wordIndex(c.y), c.expected);
    }
}

TEST(ScriptLayoutMap, TargetYOnExtremeWordIndices) {
    // Doubles near 2^63 are too coarse to tell these ten indices apart, so the start and end of
    // the line become the same double. The answers must still be its bottom and its top.
    const ScriptLayoutMap map{{{0, maxInt - 9, maxInt, 0, 30}}, 30};
    EXPECT_DOUBLE_EQ(map.targetY(1e30, 0), 30);
    EXPECT_DOUBLE_EQ(map.targetY(0, 0), 0);
}

TEST(ScriptLayoutMap, AverageLineHeightCountsSmallOrUnknownHeightsAsOne) {
    struct Case {
        std::string name;
        std::vector<double> heights;
        double expected;
    };
    // Small heights are raised to 1 before averaging: (30 + 1 + 1 + 40) / 4 = 18, and (1 + 3) / 2
    // = 2.
    const std::vector<Case> cases = {
        {"plain", {30, 40}, 35},
        {"below 1 and not a number count as 1", {30, 0.5, nan, 40}, 18},
        {"negative", {-20, 3}, 2},
        {"exactly 1", {1, 1}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptLayoutMap map;
        for (std::size_t i = 0; i < c.heights.size(); ++i) {
            const auto index = static_cast<std::int64_t>(i);
            // Tops are 30 points apart whatever the heights, so the second case tells the two
            // kinds of height apart: effective heights would average 32.5, the lines' own give 18.
            map.lines.push_back(
                {index, index * 10, index * 10 + 9, static_cast<double>(i) * 30, c.heights[i]});
        }
        EXPECT_DOUBLE_EQ(map.averageLineHeight(), c.expected);
    }
}

} // namespace
} // namespace morvane
