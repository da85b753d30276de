/*
 * Pins down the numbers and cut-offs of the aligner's similarity functions, from the edit distance
 * between two texts up to matches that join several words. Spelling similarity is one minus the
 * edit distance over the longer length, and the word scores blend it with a comparison of sound
 * codes. The joined-word checks build on the same blend, but report a pair that fails their limits
 * as an empty optional instead of a zero score. Most tests loop over a local table whose rows each
 * isolate one rule. No aligner object is needed, so the tests share no state and can run in any
 * order.
 */
#include "AlignmentFixtures.h"
#include "MorvaneCore/Alignment/DoubleMetaphone.h"
#include "ScriptAlignerTestAccess.h"

#include <gtest/gtest.h>
#include <random>
#include <string>

namespace morvane {
namespace {

using namespace AlignmentFixtures;
using Access = ScriptAlignerTestAccess;

TEST(ScriptAlignerSimilarityTests, DamerauLevenshteinIsTheOptimalStringAlignmentOverCharacters) {
    const struct {
        std::string a;
        std::string b;
        // The "é" against "e" row shows that characters are counted: replacing one character costs
        // 1, while "é" is two bytes in UTF-8 and would cost 2.
        std::int64_t distance;
    } cases[] = {
        {"", "", 0},
        {"", "abc", 3},
        {"abc", "", 3},
        {"abc", "abc", 0},
        {"ca", "ac", 1},  // one transposition
        {"ca", "abc", 3}, // no substring edited twice (unrestricted Damerau gives 2)
        {"kitten", "sitting", 3},
        {"abcdef", "abdcef", 1},
        {"gr\u00F6\u00DFe", "gr\u00F6sse", 2}, // characters, not bytes
        {"\u00E9", "e", 1},
        {std::string(70, 'a'), std::string(69, 'a') + "b", 1}, // longer than any word
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ScriptAligner::damerauLevenshtein(c.a, c.b), c.distance) << c.a << " / " << c.b;
    }
}

// ASCII words take a bit-parallel path, other text a table over characters. Appending the same
// character to both texts leaves the distance alone, so an appended "é" sends a pair down the
// other path and must give the same distance.
TEST(ScriptAlignerSimilarityTests, DamerauLevenshteinPathsAgree) {
    // A fixed seed, with plain remainders instead of a standard distribution, gives the same words
    // on every run and platform, so a failing pair can be reproduced.
    std::mt19937 random(11);
    auto word = [&](std::size_t maxLength) {
        // The + 1 makes maxLength itself reachable, and a remainder of 0 gives an empty word, so
        // empty input is covered as well.
        std::string out(random() % (maxLength + 1), 'a');
        for (char& c : out) {
            c = static_cast<char>('a' + random() % 4); // few letters: many transpositions and repeats
        }
        return out;
    };
    for (int i = 0; i < 3000; ++i) {
        // The first 2500 pairs are short, at most 12 letters; the last 500 go up to 90, so that
        // some are longer than a 64-bit machine word.
        const std::string a = word(i < 2500 ? 12 : 90);
        const std::string b = word(i < 2500 ? 12 : 90);
        const std::int64_t distance = ScriptAligner::damerauLevenshtein(a, b);
        ASSERT_EQ(distance, ScriptAligner::damerauLevenshtein(a + "\u00E9", b + "\u00E9")) << a << " / " << b;
        // The distance must be symmetric, although the two arguments may play different roles
        // inside the algorithm.
        ASSERT_EQ(distance, ScriptAligner::damerauLevenshtein(b, a)) << a << " / " << b;
    }
}

// "colour" and "color" differ by one edit in six characters, a spelling similarity of 5/6. With
// equal codes the score is 0.55 * 5/6 + 0.45, about 0.908; otherwise it is 0.9 * 5/6 = 0.75. Weak
// results drop to 0: "quic" against "quickly" would give 0.9 * 4/7, about 0.51, and is expected as
// 0, while 0.9 * 0.75 = 0.675 is kept. An alias match on either side scores 1 whatever the
// spelling.
TEST(ScriptAlignerSimilarityTests, TokenSimilarityTakesTheFirstRuleThatApplies) {
    const struct {
        const char* name;
        ScriptAligner::SpokenToken spoken;
        ScriptToken script;
        // Marks the spoken word as possibly unfinished. Only then may a prefix of the script word
        // earn 0.85, and it needs more than three characters: "quic" gets it, "the" does not.
        bool isVolatileTail;
        double expected;
    } cases[] = {
        {"equal sound, one edit", spokenToken("colour", "KLR"), scriptToken("color", 1, "KLR"), false,
         0.55 * (5.0 / 6.0) + 0.45},
        {"one edit, different sound", spokenToken("colour", "KLR"), scriptToken("color", 1, "KLX"), false,
         0.9 * (5.0 / 6.0)},
        {"an empty code takes no part", spokenToken("colour"), scriptToken("color", 1, "KLR"), false,
         0.9 * (5.0 / 6.0)},
        {"unrelated short words", spokenToken("cat", "KT"), scriptToken("dog", 1, "TK"), false, 0},
        {"a sound-alike gets at least 0.8", spokenToken("cat", "KT"), scriptToken("cut", 1, "KT"), false,
         0.55 * (2.0 / 3.0) + 0.45},
        {"spelled far off but sounding alike", spokenToken("abcdefgh", "AP"), scriptToken("ab", 1, "AP"),
         false, 0.8},
        {"two characters never compare by sound", spokenToken("ab", "AP"), scriptToken("ap", 1, "AP"), false,
         0},
        {"the primary meets the other's secondary", spokenToken("abcd", "P"),
         scriptToken("abce", 1, "R", {}, "P"), false, 0.55 * 0.75 + 0.45},
        {"the secondaries meet", spokenToken("abcd", "P", {}, false, "Q"),
         scriptToken("abce", 1, "R", {}, "Q"), false, 0.55 * 0.75 + 0.45},
        {"no prefix bonus for three characters", spokenToken("the", "0"), scriptToken("them", 1, "0M"), true,
         0.9 * 0.75},
        {"a word still being spoken", spokenToken("quic", "KK"), scriptToken("quickly", 1, "KKL"), true,
         0.85},
        {"the same prefix once final", spokenToken("quic", "KK"), scriptToken("quickly", 1, "KKL"), false, 0},
        {"a spoken alias names the script word", spokenToken("cant", "KNT", {"can't", "cannot", "can not"}),
         scriptToken("cannot", 1, "KNT"), false, 1},
        {"a script alias names the spoken word", spokenToken("io"), scriptToken("i", 1, "A", {"io"}), false,
         1},
        {"an alias on each side", spokenToken("tv", "", {"t v"}), scriptToken("teevee", 1, "", {"t v"}),
         false, 1},
    };
    for (const auto& c : cases) {
        // The expected values are worked out in floating point, perhaps in a different order from
        // the function's, so the last bits may differ.
        EXPECT_NEAR(ScriptAligner::tokenSimilarity(c.spoken, c.script, c.isVolatileTail), c.expected, 1e-12)
            << c.name;
    }
}

// Recognized words go through the normalizer and the encoder, as the aligner makes them.
TEST(ScriptAlignerSimilarityTests, RecognizedWordsMeetScriptWordsThroughAliasesAndSound) {
    // Token 0 is "cannot" and token 1 is "colour"; the checks below index the tokens by this
    // order.
    const ScriptIndex index = ScriptIndex::build("cannot colour");
    const auto cant = Access::spoken({"can't"});
    const auto color = Access::spoken({"color"});
    // "can't" must stay a single token, and the assertion stops the test before cant[0] could read
    // an empty list.
    ASSERT_EQ(cant.size(), 1u);
    EXPECT_EQ(ScriptAligner::tokenSimilarity(cant[0], index.tokens[0], false), 1.0);
    // This value is reached only if the encoder gives both spellings a common code; without one
    // the score would be 0.75.
    EXPECT_NEAR(ScriptAligner::tokenSimilarity(color[0], index.tokens[1], false), 0.55 * (5.0 / 6.0) + 0.45,
                1e-12);
}

TEST(ScriptAlignerSimilarityTests, OneSpokenWordForTwoScriptWords) {
    const ScriptToken note = scriptToken("note", 1, "NT");
    const ScriptToken book = scriptToken("book", 1, "PK");
    // Encoding the joined spelling gives the rows the very code the pair has as one word, so their
    // sound matches and only spelling or length decides. "notebok" is one edit in eight characters
    // away: 0.55 * 0.875 + 0.45 is about 0.93, above the 0.85 needed.
    const std::string joinedCode = DoubleMetaphone::encode("notebook", 6).primary;
    const struct {
        const char* name;
        ScriptAligner::SpokenToken spoken;
        ScriptToken first;
        ScriptToken second;
        // Empty means that the pair is no match at all.
        std::optional<double> expected;
    } cases[] = {
        {"spoken as one word", spokenToken("notebook"), note, book, 1.0},
        {"an alias with the space", spokenToken("nb", "", {"note book"}), note, book, 1.0},
        {"an alias without it", spokenToken("nb", "", {"notebook"}), note, book, 1.0},
        {"misheard by one letter, same sound", spokenToken("notebok", joinedCode), note, book,
         0.55 * 0.875 + 0.45},
        {"misheard by three letters", spokenToken("notebxyz"), note, book, std::nullopt},
        // A sound-alike spelled far off scores the phonetic floor 0.8, below the 0.85 needed here.
        {"sound alone is not enough", spokenToken("nautbuuk", joinedCode), note, book, std::nullopt},
        {"a spoken word under five characters", spokenToken("nook", joinedCode), note, book, std::nullopt},
        {"a joined pair under six characters", spokenToken("abcdf"), scriptToken("ab", 1),
         scriptToken("cde", 1), std::nullopt},
        {"exact even when short", spokenToken("abcde"), scriptToken("ab", 1), scriptToken("cde", 1), 1.0},
    };
    for (const auto& c : cases) {
        const std::optional<double> got =
            ScriptAligner::compoundScriptToSpokenSimilarity(c.spoken, c.first, c.second);
        // Presence is asserted first because reading an empty optional is undefined; once both
        // agree, checking got alone also covers c.expected.
        ASSERT_EQ(got.has_value(), c.expected.has_value()) << c.name;
        if (got) {
            EXPECT_NEAR(*got, *c.expected, 1e-12) << c.name;
        }
    }
}

TEST(ScriptAlignerSimilarityTests, SeveralSpokenWordsForOneScriptWord) {
    // Takes the spelling from one text and the sound code from another, so that a row can sound
    // alike while being spelled far off. "abcdef" against "abcdefghij" is four edits in ten: 0.55
    // * 0.6 + 0.45 = 0.78, raised to the floor of 0.8. The length limit alone then decides between
    // 0.8 and no match.
    auto withCodeOf = [](std::string normalized, std::string_view codeSource) {
        return scriptToken(std::move(normalized), 1, DoubleMetaphone::encode(codeSource, 6).primary);
    };
    const struct {
        const char* name;
        std::vector<std::string> spoken;
        ScriptToken script;
        // Unlike one spoken word for two script words, the phonetic floor of 0.8 is enough here.
        std::optional<double> expected;
    } cases[] = {
        {"note book", {"note", "book"}, scriptToken("notebook", 1), 1.0},
        {"data base", {"data", "base"}, scriptToken("database", 1), 1.0},
        {"the spaced form is an alias",
         {"state", "of", "the", "art"},
         scriptToken("state", 1, "", {"stateoftheart", "state of the art"}),
         1.0},
        {"exact on a short word", {"bo", "ok"}, scriptToken("book", 1), 1.0},
        {"inexact on a short word", {"bo", "ik"}, scriptToken("book", 1), std::nullopt},
        // "abcdefghij" has 10 characters: merged forms of 6 to 18 characters are compared, and a
        // sound match then gives at least 0.8.
        {"at the shortest length", {"abc", "def"}, withCodeOf("abcdefghij", "abcdef"), 0.8},
        {"below the shortest length", {"ab", "cde"}, withCodeOf("abcdefghij", "abcde"), std::nullopt},
        // "abcde" has 5 characters: at most 9.
        {"at the longest length", {"abcde", "xyzz"}, withCodeOf("abcde", "abcdexyzz"), 0.8},
        {"above the longest length", {"abcde", "xyzzy"}, withCodeOf("abcde", "abcdexyzzy"), std::nullopt},
    };
    for (const auto& c : cases) {
        // The whole list is joined as one span, so a row tests exactly the number of words it
        // lists; no memo is passed, and each score is worked out afresh.
        const std::optional<double> got = Access::merged(plainSpoken(c.spoken), c.script);
        ASSERT_EQ(got.has_value(), c.expected.has_value()) << c.name;
        if (got) {
            EXPECT_NEAR(*got, *c.expected, 1e-12) << c.name;
        }
    }
}

} // namespace
} // namespace morvane
