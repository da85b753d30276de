#include "AlignmentFixtures.h"
#include "ScriptAlignerTestAccess.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace morvane {
namespace {

using namespace AlignmentFixtures;
using Access = ScriptAlignerTestAccess;
using Candidate = ScriptAlignerTestAccess::Tier1Candidate;

// Twenty-six words, none within the edit ratio of another, all of salience 1.0 unless stated.
const std::vector<std::string> alphabet{
    "alpha",  "bravo", "charlie", "delta",  "echo",     "foxtrot", "golf",   "hotel",  "india",
    "juliet", "kilo",  "lima",    "mike",   "november", "oscar",   "papa",   "quebec", "romeo",
    "sierra", "tango", "uniform", "victor", "whiskey",  "xray",    "yankee", "zulu"};

struct Case {
    const char* name;
    std::int64_t anchor;
    bool hasMatchedSinceAnchor;
    std::vector<std::string> spoken; // "um" and "uh" are fillers
    bool isVolatileLast;
    std::optional<std::int64_t> end; // absent: no result
    bool isHold = false;
    double totalScore = 0; // checked when nonzero
    std::int64_t matchedCount = 0;
    std::int64_t consecutiveTrailing = 0;
};

void check(ScriptAligner& aligner, const Case& c) {
    SCOPED_TRACE(c.name);
    Access::place(aligner, c.anchor, c.hasMatchedSinceAnchor);
    const std::optional<Candidate> got = Access::tier1(aligner, plainSpoken(c.spoken), c.isVolatileLast);
    ASSERT_EQ(got.has_value(), c.end.has_value());
    if (!got) {
        return;
    }
    EXPECT_EQ(got->endTokenIndex, *c.end);
    EXPECT_EQ(got->delta, *c.end - c.anchor);
    EXPECT_EQ(got->isZeroDeltaHold, c.isHold);
    if (c.totalScore != 0) {
        EXPECT_NEAR(got->totalScore, c.totalScore, 1e-9);
    }
    if (c.matchedCount != 0) {
        EXPECT_EQ(got->matchedCount, c.matchedCount);
        EXPECT_EQ(got->consecutiveTrailing, c.consecutiveTrailing);
    }
}

// An exact word of salience 1.0 gains 1.0 + 0.05.
constexpr double exact = 1.05;

TEST(ScriptAlignerTier1Tests, DistanceRules) {
    ScriptAligner aligner(syntheticIndex(alphabet), 0, 150);
    const Case cases[] = {
        {"delta 0 before any match is an ordinary move", 0, false, {"alpha"}, false, 0, false, exact, 1, 1},
        {"delta 0 after a match is a hold", 0, true, {"alpha"}, false, 0, true, exact - 0.1, 1, 1},
        {"one strong word 3 ahead is not enough", 0, true, {"delta"}, false, std::nullopt},
        {"one strong word 2 ahead is enough", 0, true, {"charlie"}, false, 2, false, exact, 1, 1},
        {"two words 3 and 4 ahead", 0, true, {"delta", "echo"}, false, 4, false, 2 * exact - 0.08, 2, 2},
        {"two trailing words 11 ahead",
         0,
         true,
         {"kilo", "lima"},
         false,
         11,
         false,
         2 * exact - 0.4 - 0.12 * 3,
         2,
         2},
        {"beyond the window of 14", 0, true, {"papa", "quebec"}, false, std::nullopt},
        // foxtrot, then hotel with golf skipped: one trailing match is too little for a jump of 7.
        {"a long jump needs two trailing matches", 0, true, {"foxtrot", "hotel"}, false, std::nullopt},
        {"back by one", 5, true, {"delta", "echo"}, false, 4, false, 2 * exact - 0.35, 2, 2},
        {"never back from a volatile tail", 5, true, {"delta", "echo"}, true, std::nullopt},
        {"never back before a match since the anchor", 5, false, {"delta", "echo"}, false, std::nullopt},
        {"empty history", 0, false, {}, false, std::nullopt},
    };
    for (const Case& c : cases) {
        check(aligner, c);
    }
}

TEST(ScriptAlignerTier1Tests, AWeakWordAheadNeedsAVolatileTail) {
    // "charlie" weighs 0.65: too light for rule (b), enough for rule (c) of a volatile tail.
    std::vector<std::pair<std::string, double>> words;
    for (const std::string& word : alphabet) {
        words.emplace_back(word, word == "charlie" ? 0.65 : 1.0);
    }
    ScriptAligner aligner(syntheticIndex(words), 0, 150);
    check(aligner, {"final", 0, true, {"charlie"}, false, std::nullopt});
    check(aligner, {"volatile", 0, true, {"charlie"}, true, 2, false, 0.65 + 0.05, 1, 1});
}

TEST(ScriptAlignerTier1Tests, Transitions) {
    ScriptAligner aligner(syntheticIndex(alphabet), 0, 150);
    const Case cases[] = {
        {"diagonal", 0, false, {"alpha", "bravo"}, false, 1, false, 2 * exact, 2, 2},
        {"script word skipped", 0, false, {"alpha", "charlie"}, false, 2, false, 2 * exact - 0.45, 2, 1},
        {"filler skipped", 0, false, {"alpha", "um", "bravo"}, false, 1, false, 2 * exact - 0.15, 2, 2},
        {"repeat skipped", 0, false, {"alpha", "bravo", "bravo"}, false, 1, false, 2 * exact - 0.15, 2, 2},
        {"other spoken word skipped",
         0,
         false,
         {"alpha", "zebra", "bravo"},
         false,
         1,
         false,
         2 * exact - 0.30,
         2,
         1},
        {"two fillers skipped",
         0,
         false,
         {"alpha", "um", "uh", "bravo"},
         false,
         1,
         false,
         2 * exact - 0.25,
         2,
         2},
    };
    for (const Case& c : cases) {
        check(aligner, c);
    }
}

TEST(ScriptAlignerTier1Tests, MergedAndCompoundSteps) {
    {
        ScriptAligner aligner(syntheticIndex(std::vector<std::string>{"we", "took", "notebook", "home"}), 0,
                              150);
        check(aligner, {"two spoken for one script word",
                        1,
                        true,
                        {"took", "note", "book"},
                        false,
                        2,
                        false,
                        2 * exact - 0.04,
                        2,
                        2});
    }
    {
        ScriptAligner aligner(syntheticIndex(std::vector<std::string>{"we", "took", "note", "book", "home"}),
                              0, 150);
        // The pair counts twice: two matches, salience 2.0, gain 2.0 + 0.05.
        check(aligner, {"one spoken for two script words",
                        1,
                        true,
                        {"took", "notebook"},
                        false,
                        3,
                        false,
                        exact + 2.05 - 0.04,
                        3,
                        3});
    }
}

TEST(ScriptAlignerTier1Tests, ChoiceAmongCandidates) {
    auto candidate = [](std::int64_t end, std::int64_t delta, double total, bool hold = false) {
        Candidate c;
        c.endTokenIndex = end;
        c.delta = delta;
        c.totalScore = total;
        c.isZeroDeltaHold = hold;
        return c;
    };
    const struct {
        const char* name;
        std::vector<Candidate> candidates;
        std::optional<std::int64_t> end;
    } cases[] = {
        {"within 0.001 the nearer end wins", {candidate(3, 3, 2.0), candidate(1, 1, 1.9995)}, 1},
        {"equal distance keeps the earlier end", {candidate(4, -1, 2.0), candidate(6, 1, 2.0005)}, 4},
        {"more than 0.001 higher wins", {candidate(2, 2, 2.0), candidate(5, 5, 2.0011)}, 5},
        {"a lower later end loses", {candidate(2, 2, 2.0), candidate(3, 3, 1.5)}, 2},
        {"a move beats a higher hold", {candidate(10, 0, 3.0, true), candidate(11, 1, 1.0)}, 11},
        {"the hold when nothing moves", {candidate(10, 0, 3.0, true)}, 10},
        {"nothing", {}, std::nullopt},
    };
    for (const auto& c : cases) {
        const std::optional<Candidate> got = Access::chooseTier1(c.candidates);
        ASSERT_EQ(got.has_value(), c.end.has_value()) << c.name;
        if (got) {
            EXPECT_EQ(got->endTokenIndex, *c.end) << c.name;
        }
    }
}

// A word followed by a short word that adds no sound ("tonight we": both encode as TNT) also
// matches that pair as one spoken word for two script words: 7 of 9 letters and the same code
// give 0.55 * 7/9 + 0.45 = 0.878, enough for the pair, and weighted by both saliences it outweighs
// the exact word alone. So the anchor runs one word early; once "we" is heard, "tonight we" as two
// spoken words for "tonight" is a move back by one, which beats the hold on "we". Both steps are
// the rules as they stand, pinned here so that neither changes unnoticed.
TEST(ScriptAlignerTier1Tests, AWordAndASoundlessShortWordAfterItMatchThePair) {
    ScriptAligner aligner(ScriptIndex::build("The news. Tonight we travel far."), 0, 150);
    const std::vector<ScriptToken>& tokens = aligner.index().tokens;
    ASSERT_EQ(tokens[2].normalized, "tonight");
    ASSERT_EQ(tokens[3].normalized, "we");
    const auto spoken = Access::spoken({"the", "news", "tonight", "we"});
    const std::optional<double> pair =
        ScriptAligner::compoundScriptToSpokenSimilarity(spoken[2], tokens[2], tokens[3]);
    ASSERT_TRUE(pair.has_value());
    EXPECT_NEAR(*pair, 0.55 * 7.0 / 9.0 + 0.45, 1e-12);

    Access::place(aligner, 1, true);
    const std::vector<ScriptAligner::SpokenToken> upToTonight(spoken.begin(), spoken.begin() + 3);
    std::optional<Candidate> got = Access::tier1(aligner, upToTonight, false);
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(got->endTokenIndex, 3);
    EXPECT_EQ(got->matchedCount, 4);

    Access::place(aligner, 3, true);
    got = Access::tier1(aligner, spoken, false);
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(got->endTokenIndex, 2);
    EXPECT_FALSE(got->isZeroDeltaHold);
    EXPECT_EQ(got->lastStepSpokenSpan, 2);
}

} // namespace
} // namespace morvane
