/*
 * Compares the answers of a lookup, which bisects where a layout's order allows it, with those of
 * the plain map it was built from. Random layouts are generated, sometimes spoilt, and then
 * queried at line boundaries, random points and odd values. The map's own search is the reference,
 * so no expected positions are written out. The two bisect flags are checked separately, because
 * equal answers alone would not tell which search gave them.
 */
#include "MorvaneCore/Scroll/ScriptLayoutLookup.h"

#include <cmath>
#include <cstdint>
#include <gtest/gtest.h>
#include <limits>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace morvane {
namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double infinity = std::numeric_limits<double>::infinity();

// Equal values, or both not a number.
bool sameValue(double a, double b) {
    // Not a number never equals itself, so two such answers need the second test.
    return a == b || (std::isnan(a) && std::isnan(b));
}

// A layout as text layouts make them: lines of 0 to 12 words (an empty line repeats the previous
// line's end), heights of 18 to 40 points, now and then two lines on one top.
ScriptLayoutMap orderedLayout(std::mt19937& random, int lineCount) {
    ScriptLayoutMap map;
    std::int64_t nextWord = 0;
    double top = 0;
    for (int i = 0; i < lineCount; ++i) {
        const auto words = static_cast<std::int64_t>(random() % 13);
        const double height = 18 + static_cast<double>(random() % 23);
        // With no words the end lies one before the start: at nextWord 10 the line is 10 to 9, and
        // the next line starts at 10 again. Word ends therefore never go back, which bisecting
        // needs.
        map.lines.push_back({i, nextWord, nextWord + words - 1, top, height});
        nextWord += words;
        // About one line in seven leaves top where it is, so the next line shares it. Tops can
        // repeat but not decrease.
        if (random() % 7 != 0) {
            top += height;
        }
    }
    // No line is higher than 40 points, so this reaches at least the bottom of the last one.
    map.totalContentHeight = top + 40;
    return map;
}

// Queries around every line's boundaries and a spread of random ones, with the odd values.
std::pair<std::vector<double>, std::vector<double>> queries(const ScriptLayoutMap& map,
                                                            std::mt19937& random) {
    // 1e300 is finite but far outside the 64-bit range of word indices.
    std::vector<double> positions = {-1, 0, nan, infinity, -infinity, 1e300};
    std::vector<double> heights = {-1, 0, nan, infinity, -infinity, 1e300};
    for (const VisualLineMetric& line : map.lines) {
        // A line holds positions up to its end + 1, so the offsets test that boundary from below,
        // exactly on it and from above.
        for (const double offset : {-0.5, 0.0, 0.5, 1.0, 1.5}) {
            positions.push_back(static_cast<double>(line.startWordIndex) + offset);
            positions.push_back(static_cast<double>(line.endWordIndex) + offset);
        }
        for (const double offset : {-0.25, 0.0, 0.25}) {
            heights.push_back(line.minY + offset);
            heights.push_back(line.minY + line.height / 2 + offset);
            heights.push_back(line.minY + line.height + offset);
        }
    }
    std::uniform_real_distribution<double> spread(-50, 50 + map.totalContentHeight);
    for (int i = 0; i < 200; ++i) {
        // Lines average 6 words and move down about 25 points, so a third of a height usually
        // covers the word range and runs past its end.
        positions.push_back(spread(random) / 3);
        heights.push_back(spread(random));
    }
    return {positions, heights};
}

// The ASSERT checks leave this helper at the first difference, but the calling test goes on with
// its next layout.
void expectSameAnswers(const ScriptLayoutMap& map, std::mt19937& random) {
    const ScriptLayoutLookup lookup(map);
    EXPECT_TRUE(sameValue(lookup.averageLineHeight(), map.averageLineHeight()));
    const auto [positions, heights] = queries(map, random);
    for (const double position : positions) {
        for (const double focal : {0.0, 52.5}) {
            ASSERT_TRUE(sameValue(lookup.targetY(position, focal), map.targetY(position, focal)))
                << "position " << position << " focal " << focal;
        }
    }
    for (const double y : heights) {
        ASSERT_EQ(lookup.wordIndex(y), map.wordIndex(y)) << "y " << y;
    }
}

TEST(ScriptLayoutLookup, BisectsOrderedLayoutsWithTheSameAnswersAsTheLineByLineSearch) {
    // The fixed seed makes a failure repeatable. The generator runs on through the rounds, so
    // adding or reordering line counts changes the later layouts.
    std::mt19937 random(20261226);
    for (const int lineCount : {1, 2, 3, 17, 300}) {
        for (int round = 0; round < 5; ++round) {
            SCOPED_TRACE(std::to_string(lineCount) + " lines, round " + std::to_string(round));
            const ScriptLayoutMap map = orderedLayout(random, lineCount);
            const ScriptLayoutLookup lookup(map);
            // Both flags must hold here, or the comparison below would merely test the
            // line-by-line search against itself.
            EXPECT_TRUE(lookup.bisectsWordPositions());
            EXPECT_TRUE(lookup.bisectsHeights());
            EXPECT_EQ(lookup.map(), map);
            expectSameAnswers(map, random);
        }
    }
}

TEST(ScriptLayoutLookup, KeepsTheLineByLineSearchWhereTheOrderBreaks) {
    struct Case {
        std::string name;
        // A plain function pointer is enough because the lambdas capture nothing; nan is a
        // constant at namespace scope.
        void (*spoil)(ScriptLayoutMap&);
        bool bisectsWordPositions, bisectsHeights;
    };
    // Word order and height order are judged apart: spoiling a top leaves bisecting by word in
    // place, and the other way round. Shuffling breaks both.
    const std::vector<Case> cases = {
        {"a word end that goes back",
         [](ScriptLayoutMap& map) { map.lines[20].endWordIndex = map.lines[10].startWordIndex; }, false,
         true},
        {"a top that goes back", [](ScriptLayoutMap& map) { map.lines[20].minY = map.lines[5].minY - 3; },
         true, false},
        {"a top that is not a number", [](ScriptLayoutMap& map) { map.lines[7].minY = nan; }, true, false},
        {"the first top not a number", [](ScriptLayoutMap& map) { map.lines[0].minY = nan; }, true, false},
        {"a whole run of tops not a number",
         [](ScriptLayoutMap& map) {
             for (std::size_t i = 16; i < 34; ++i) {
                 map.lines[i].minY = nan;
             }
         },
         true, false},
        {"lines shuffled",
         [](ScriptLayoutMap& map) {
             // A generator of its own gives the same shuffle for a given line count and leaves the
             // outer sequence of layouts untouched.
             std::mt19937 shuffle(7);
             std::shuffle(map.lines.begin(), map.lines.end(), shuffle);
         },
         false, false},
    };
    std::mt19937 random(4109);
    for (const int lineCount : {40, 41, 300}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name + ", " + std::to_string(lineCount) + " lines");
            ScriptLayoutMap map = orderedLayout(random, lineCount);
            c.spoil(map);
            const ScriptLayoutLookup lookup(map);
            EXPECT_EQ(lookup.bisectsWordPositions(), c.bisectsWordPositions);
            EXPECT_EQ(lookup.bisectsHeights(), c.bisectsHeights);
            expectSameAnswers(map, random);
        }
    }
}

TEST(ScriptLayoutLookup, EmptyAndSingleLineMaps) {
    std::mt19937 random(1);
    expectSameAnswers(ScriptLayoutMap{}, random);
    EXPECT_EQ(ScriptLayoutLookup(ScriptLayoutMap{}).averageLineHeight(), 30.4);
    // With a top that is not a number, target heights can be not a number too, which sameValue
    // accepts on both sides.
    expectSameAnswers(ScriptLayoutMap{{{0, 0, 4, nan, 20}}, 20}, random);
}

} // namespace
} // namespace morvane
