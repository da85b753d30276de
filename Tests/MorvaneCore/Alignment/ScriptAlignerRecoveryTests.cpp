/*
 * Checks how a lost speaker is found again, by calling the aligner's inner steps directly through
 * the test access instead of feeding it recognizer results. The tests go from the inside out: the
 * backward match at one given end, then the near search (tier 2), the far search (tier 3), and
 * last the ordering and choice among candidates. Most are tables whose rows name the rule they
 * pin, often as a pair of values on either side of a limit. For the two searches an aligner must
 * first be placed at an anchor and given a spoken history, since both decide the result.
 */
#include "AlignmentFixtures.h"
#include "ScriptAlignerTestAccess.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace morvane {
namespace {

using namespace AlignmentFixtures;
using Access = ScriptAlignerTestAccess;
using Match = ScriptAlignerTestAccess::ContiguousMatch;

// "n0", "n1", ... with `placed` words put at their positions; every word weighs 1.0 unless listed.
ScriptIndex paddedIndex(std::int64_t length, const std::vector<std::pair<std::int64_t, std::string>>& placed,
                        const std::vector<std::pair<std::int64_t, double>>& weights = {}) {
    std::vector<std::pair<std::string, double>> words;
    // The number makes each padding word's spelling differ from the others, so a spoken "n30" has
    // just one place to match.
    for (std::int64_t i = 0; i < length; ++i) {
        words.emplace_back("n" + std::to_string(i), 1.0);
    }
    // Positions are not checked against `length`, so each must lie below it. They double as token
    // indices: the expected ends in the tables are these same numbers.
    for (const auto& [at, word] : placed) {
        words[static_cast<std::size_t>(at)].first = word;
    }
    // Only the weight is replaced, so a position may appear in both lists: {20, "red"} with {20,
    // 0.35} gives "red" weighing 0.35.
    for (const auto& [at, weight] : weights) {
        words[static_cast<std::size_t>(at)].second = weight;
    }
    return syntheticIndex(words);
}

struct Expected {
    std::int64_t end;
    std::int64_t runLength;
};

// A failed ASSERT_EQ leaves only this helper, so the caller's loop still runs its remaining rows.
// Once it has passed, `got` holding a value means `expected` holds one too, which the dereferences
// below rely on.
void expectMatch(const std::optional<Match>& got, std::optional<Expected> expected, const char* name) {
    ASSERT_EQ(got.has_value(), expected.has_value()) << name;
    if (got) {
        EXPECT_EQ(got->endTokenIndex, expected->end) << name;
        EXPECT_EQ(got->runLength, expected->runLength) << name;
    }
}

TEST(ScriptAlignerRecoveryTests, ContiguousSuffixMatchesBackwardsFromTheNewestWord) {
    // Token indices run from "we" at 0 to "again" at 7, with "note" and "book" at 2 and 3 and
    // "database" at 4. These let "notebook" stand for two script words and "data base" for one.
    ScriptAligner aligner(syntheticIndex(std::vector<std::string>{"we", "took", "note", "book", "database",
                                                                  "home", "now", "again"}),
                          0, 150);
    // The run length counts script tokens, not spoken words: "book data base" gives 2, "took
    // notebook" gives 3. Each joined or split word costs 0.04 of the raw score. In the row that
    // stops at six, tokens 7 down to 2 are matched, and "took" and "we" are left out although they
    // would fit.
    const struct {
        const char* name;
        std::int64_t end;
        std::vector<std::string> history;
        std::optional<Expected> expected;
        // Zero means the scores of this row are not compared, as in the rows that expect no match.
        double rawScore = 0;
        double meanSim = 0;
    } cases[] = {
        {"one to one", 7, {"xx", "home", "now", "again"}, Expected{7, 3}, 3.0, 1.0},
        {"one spoken for two script words counts 2",
         3,
         {"took", "notebook"},
         Expected{3, 3},
         1 + 2 - 0.04,
         1.0},
        {"two spoken for one script word", 4, {"book", "data", "base"}, Expected{4, 2}, 2 - 0.04, 1.0},
        {"the run stops at six",
         7,
         {"we", "took", "note", "book", "data", "base", "home", "now", "again"},
         Expected{7, 6},
         6 - 0.04,
         1.0},
        {"the newest word must match", 7, {"home", "now", "zzz"}, std::nullopt},
        {"an end past the script", 8, {"again"}, std::nullopt},
        {"an empty history", 7, {}, std::nullopt},
    };
    for (const auto& c : cases) {
        // The history is passed in, so the aligner's own stays unset. An empty list is not the
        // same as std::nullopt: it yields no match, while std::nullopt makes the aligner read its
        // own history, as the last check does.
        const std::optional<Match> got = Access::suffix(aligner, c.end, plainSpoken(c.history));
        expectMatch(got, c.expected, c.name);
        if (got && c.rawScore != 0) {
            EXPECT_NEAR(got->rawScore, c.rawScore, 1e-9) << c.name;
            EXPECT_NEAR(got->meanSim, c.meanSim, 1e-9) << c.name;
        }
    }
    // Without a source the spoken history is read, its fillers left out.
    Access::setHistory(aligner, plainSpoken({"home", "um", "now", "uh", "again"}));
    expectMatch(Access::suffix(aligner, 7, std::nullopt), Expected{7, 3}, "default history");
}

TEST(ScriptAlignerRecoveryTests, Tier2FindsTheSpeakerInItsWindow) {
    // A match has to end on the newest spoken word, so the window limits apply to the place of
    // "jumps": 45 ahead of the anchor is found, 46 is not. A run of three passes at any weight
    // shown, while a pair is judged by its sum: ahead 1.65 is refused and 1.90 accepted, behind
    // 1.35 is refused and 1.65 accepted. Two equal matches ending at 12 and 32 cancel each other
    // out.
    const struct {
        const char* name;
        ScriptIndex index;
        std::int64_t anchor;
        std::vector<std::string> history;
        std::optional<Expected> expected;
    } cases[] = {
        {"20 tokens ahead, three words in order",
         paddedIndex(80, {{20, "red"}, {21, "fox"}, {22, "jumps"}}),
         0,
         {"zzz", "red", "fox", "jumps"},
         Expected{22, 3}},
        {"fillers are ignored",
         paddedIndex(80, {{20, "red"}, {21, "fox"}, {22, "jumps"}}),
         0,
         {"um", "red", "uh", "fox", "um", "jumps"},
         Expected{22, 3}},
        {"only fillers", paddedIndex(80, {}), 0, {"um", "uh", "um"}, std::nullopt},
        {"one word is too little", paddedIndex(80, {}), 0, {"n30"}, std::nullopt},
        {"45 ahead is inside",
         paddedIndex(80, {{43, "red"}, {44, "fox"}, {45, "jumps"}}),
         0,
         {"red", "fox", "jumps"},
         Expected{45, 3}},
        {"46 ahead is outside",
         paddedIndex(80, {{44, "red"}, {45, "fox"}, {46, "jumps"}}),
         0,
         {"red", "fox", "jumps"},
         std::nullopt},
        {"25 behind is inside",
         paddedIndex(80, {{23, "red"}, {24, "fox"}, {25, "jumps"}}),
         50,
         {"red", "fox", "jumps"},
         Expected{25, 3}},
        {"a run of three needs no salience",
         paddedIndex(80, {{20, "red"}, {21, "fox"}, {22, "jumps"}}, {{20, 0.35}, {21, 0.35}, {22, 0.35}}),
         0,
         {"red", "fox", "jumps"},
         Expected{22, 3}},
        {"two ahead weighing 1.0 + 0.65",
         paddedIndex(80, {{20, "red"}, {21, "fox"}}, {{20, 1.0}, {21, 0.65}}),
         0,
         {"zzz", "red", "fox"},
         std::nullopt},
        {"two ahead weighing 1.25 + 0.65",
         paddedIndex(80, {{20, "red"}, {21, "fox"}}, {{20, 1.25}, {21, 0.65}}),
         0,
         {"zzz", "red", "fox"},
         Expected{21, 2}},
        {"two behind weighing 1.0 + 0.35",
         paddedIndex(80, {{20, "red"}, {21, "fox"}}, {{20, 1.0}, {21, 0.35}}),
         40,
         {"zzz", "red", "fox"},
         std::nullopt},
        {"two behind weighing 1.0 + 0.65",
         paddedIndex(80, {{20, "red"}, {21, "fox"}}, {{20, 1.0}, {21, 0.65}}),
         40,
         {"zzz", "red", "fox"},
         Expected{21, 2}},
        {"a phrase twice in the window",
         paddedIndex(80, {{10, "red"}, {11, "fox"}, {12, "jumps"}, {30, "red"}, {31, "fox"}, {32, "jumps"}}),
         0,
         {"red", "fox", "jumps"},
         std::nullopt},
        // Each "fox" end scores alike; they lie within 2 tokens, so the nearest one stands.
        {"repeats within two tokens",
         paddedIndex(80, {{20, "fox"}, {21, "fox"}, {22, "fox"}}),
         0,
         {"fox", "fox"},
         Expected{21, 2}},
    };
    for (const auto& c : cases) {
        ScriptAligner aligner(c.index, 0, 150);
        // Rows with the phrase behind the speaker need an anchor past it, such as 40 for a pair
        // ending at 21.
        Access::place(aligner, c.anchor, true);
        Access::setHistory(aligner, plainSpoken(c.history), 2);
        expectMatch(Access::tier2(aligner), c.expected, c.name);
    }
}

TEST(ScriptAlignerRecoveryTests, Tier3SearchesFromSeedsFarAhead) {
    // The two scripts differ only in where the phrase lies. From anchor 0 its end is 352 or 252
    // tokens ahead, on either side of the 300 that are searched before ten misses.
    const ScriptIndex far = paddedIndex(400, {{350, "romeo"}, {351, "sierra"}, {352, "tango"}});
    const ScriptIndex near = paddedIndex(400, {{250, "romeo"}, {251, "sierra"}, {252, "tango"}});
    const struct {
        const char* name;
        // Held by reference to spare a copy of 400 tokens per row, so `far` and `near` must be
        // declared before the table and outlive it.
        const ScriptIndex& index;
        std::int64_t misses;
        std::vector<std::string> history;
        std::optional<Expected> expected;
    } cases[] = {
        {"within 300 ahead", near, 4, {"romeo", "sierra", "tango"}, Expected{252, 3}},
        {"352 ahead needs the whole script", far, 9, {"romeo", "sierra", "tango"}, std::nullopt},
        {"the whole script from 10 misses", far, 10, {"romeo", "sierra", "tango"}, Expected{352, 3}},
        // "sierra tangoo" is no bigram of the script: the seed comes from "romeo sierra", two
        // tokens on, where the misheard word still matches.
        {"a seed of the older pair", far, 10, {"romeo", "sierra", "tangoo"}, Expected{352, 3}},
        {"fewer than three spoken words", far, 10, {"um", "sierra", "uh", "tango"}, std::nullopt},
        {"fillers between are skipped", far, 10, {"romeo", "um", "sierra", "uh", "tango"}, Expected{352, 3}},
    };
    for (const auto& c : cases) {
        ScriptAligner aligner(c.index, 0, 150);
        Access::place(aligner, 0, true);
        // The miss count alone separates two rows: the same words at the same place are not found
        // at 9 misses and are found at 10.
        Access::setHistory(aligner, plainSpoken(c.history), c.misses);
        expectMatch(Access::tier3(aligner), c.expected, c.name);
    }
}

TEST(ScriptAlignerRecoveryTests, Tier3NeedsSalienceAndFindsSoundAlikes) {
    {
        // Unlike tier 2, which takes a run of three at 0.35 each, tier 3 also asks for weight: 3 ×
        // 0.65 = 1.95 is not enough here.
        ScriptAligner aligner(paddedIndex(100, {{50, "romeo"}, {51, "sierra"}, {52, "tango"}},
                                          {{50, 0.65}, {51, 0.65}, {52, 0.65}}),
                              0, 150);
        Access::place(aligner, 0, true);
        Access::setHistory(aligner, plainSpoken({"romeo", "sierra", "tango"}), 4);
        EXPECT_EQ(Access::tier3(aligner), std::nullopt) << "three words weighing 1.95 in all";
    }
    {
        // Only the sound bigram "SR TNK" seeds this end: every word was misheard.
        ScriptIndex index = paddedIndex(100, {{50, "romeo"}, {51, "sierra"}, {52, "tango"}});
        // The sound codes are set by hand to equal those of the spoken tokens below, and before
        // the aligner is built from this index. No spelling agrees with the script, so a seed made
        // of spelled words cannot explain the match.
        index.tokens[50].metaphonePrimary = "RM";
        index.tokens[51].metaphonePrimary = "SR";
        index.tokens[52].metaphonePrimary = "TNK";
        ScriptAligner aligner(index, 0, 150);
        Access::place(aligner, 0, true);
        Access::setHistory(
            aligner, {spokenToken("roamio", "RM"), spokenToken("seara", "SR"), spokenToken("tanggo", "TNK")},
            4);
        expectMatch(Access::tier3(aligner), Expected{52, 3}, "sound bigram");
    }
}

TEST(ScriptAlignerRecoveryTests, CandidateOrderAndAmbiguity) {
    // The script's words play no part here, because the candidates are made by hand. Only the
    // anchor matters, as the point from which distances are measured.
    ScriptAligner aligner(paddedIndex(100, {}), 0, 150);
    Access::place(aligner, 20, true);
    // The parameters are in a different order from the fields of Match: the raw score comes second
    // here but last there. The defaults describe a full run of three, so a row spells out only
    // what it tests.
    auto match = [](std::int64_t end, double raw, std::int64_t run = 3, double mean = 1.0,
                    double salience = 3.0) {
        return Match{end, run, salience, mean, raw};
    };
    auto ends = [](const std::vector<Match>& matches) {
        std::vector<std::int64_t> out;
        for (const Match& m : matches) {
            out.push_back(m.endTokenIndex);
        }
        return out;
    };
    // 3.0004 and 3.0 are within 0.001: the end nearer the anchor (20) comes first.
    EXPECT_EQ(ends(Access::sortRecovery(aligner, {match(50, 3.0004), match(25, 3.0)})),
              (std::vector<std::int64_t>{25, 50}));
    // 60 leads with 3.5. The other two tie at 3.0, and 10 lies 10 tokens from the anchor against
    // 30 for 50, so it comes second.
    EXPECT_EQ(ends(Access::sortRecovery(aligner, {match(50, 3.0), match(60, 3.5), match(10, 3.0)})),
              (std::vector<std::int64_t>{60, 10, 50}));
    // Higher by just over 0.001, although 0.8178172648803859 + 0.001 rounds to the higher score:
    // the score decides, not the distance to the anchor or the collection order.
    EXPECT_EQ(
        ends(Access::sortRecovery(aligner, {match(25, 0.8178172648803859), match(50, 0.8188172648803859)})),
        (std::vector<std::int64_t>{50, 25}));
    // Equal in every respect: collection order.
    EXPECT_EQ(ends(Access::sortRecovery(aligner, {match(30, 2.0), match(10, 2.0)})),
              (std::vector<std::int64_t>{30, 10}));

    // A rival within two tokens of the best is ignored; a farther one blocks the choice unless it
    // trails by more than 0.45, so 3.5 against 4.0 passes and 3.6 does not. In the row with three
    // candidates, 70 at 3.9 blocks although 60 at 3.5 is listed before it.
    const struct {
        const char* name;
        std::vector<Match> candidates;
        // Adds tier 2's own demands on the best candidate. In those rows the rival scores only
        // 1.0, so a refusal comes from the mean of 0.81 or the pair weight of 1.7, not from
        // ambiguity. The same 1.7 is accepted at 10, behind the anchor.
        bool tier2;
        std::optional<std::int64_t> end;
    } cases[] = {
        {"a clear winner", {match(30, 4.0), match(31, 3.9), match(60, 3.5)}, false, 30},
        {"a rival far away within 0.45", {match(30, 4.0), match(60, 3.6)}, false, std::nullopt},
        {"the first far rival decides",
         {match(30, 4.0), match(60, 3.5), match(70, 3.9)},
         false,
         std::nullopt},
        {"rivals within two tokens", {match(30, 4.0), match(32, 3.99)}, false, 30},
        {"tier 2: the best must be close", {match(30, 4.0, 3, 0.81), match(70, 1.0)}, true, std::nullopt},
        {"tier 2: a best pair must weigh enough",
         {match(30, 4.0, 2, 1.0, 1.7), match(70, 1.0)},
         true,
         std::nullopt},
        {"tier 2: a pair behind needs less", {match(10, 4.0, 2, 1.0, 1.7), match(70, 1.0)}, true, 10},
        {"no candidates", {}, false, std::nullopt},
    };
    for (const auto& c : cases) {
        const std::optional<Match> got = Access::chooseRecovery(aligner, c.candidates, c.tier2);
        // Here the assertion sits in the test body itself, so a first mismatch ends the test and
        // later rows are not run.
        ASSERT_EQ(got.has_value(), c.end.has_value()) << c.name;
        if (got) {
            EXPECT_EQ(got->endTokenIndex, *c.end) << c.name;
        }
    }
}

} // namespace
} // namespace morvane
