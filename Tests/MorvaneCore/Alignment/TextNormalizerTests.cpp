/*
 * Checks the normalizer's word tables, trim sets and folding first, then the functions built
 * around them, each against literal expected results. A script word or a stretch of spoken text
 * goes in and a list of tokens comes out, each with a normalized form, aliases, a weight and a
 * filler flag. The table tests loop over their cases with non-fatal checks under a trace, so one
 * bad row doesn't hide the rest. The last test has no expected outputs: it feeds seeded random
 * words through the script path and checks the rules that hold for whatever tokens come back.
 */
#include "MorvaneCore/Alignment/NormalizedTokenPrinting.h"
#include "MorvaneCore/Alignment/TextNormalizer.h"
#include "MorvaneCore/Alignment/detail/NormalizerRules.h"
#include "MorvaneCore/Alignment/detail/TextNormalizerTables.h"
#include "MorvaneCore/Text/Unicode.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <iterator>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace morvane {
namespace {

using Tokens = std::vector<NormalizedToken>;
using Expansions = std::vector<std::vector<std::string>>;

// Expected token for a filler word: no aliases and the flag set. Rows that write three values
// leave the flag at its default, so a filler written that way would not compare equal.
NormalizedToken filler(std::string normalized, double salience) {
    return {std::move(normalized), {}, salience, true};
}

// The sizes are pinned so that an entry lost in an edit is noticed; adding a word on purpose means
// raising its count here too.
TEST(TextNormalizerTests, WordTablesKeepEveryEntry) {
    EXPECT_EQ(TextNormalizer::stopwords().size(), 24u);
    EXPECT_EQ(TextNormalizer::pureFillers().size(), 12u);
    EXPECT_EQ(TextNormalizer::detail::nonAcronymUppercaseWords().size(), 74u);
    EXPECT_EQ(TextNormalizer::detail::contractionsTable().size(), 73u);
    EXPECT_EQ(TextNormalizer::detail::outerTrimPunctuation.size(), 27u);
    for (const char32_t c : TextNormalizer::detail::outerTrimPunctuation) {
        // The size check alone would still pass if one character were listed twice and another
        // dropped, so each must occur exactly once.
        EXPECT_EQ(std::count(TextNormalizer::detail::outerTrimPunctuation.begin(),
                             TextNormalizer::detail::outerTrimPunctuation.end(), c),
                  1)
            << static_cast<std::uint32_t>(c);
    }
}

// In these rows the numeric set equals the outer set without '.' and ',', and the punctuation set
// holds the whole outer set plus joiners and symbols such as '-', '/', '&' and '$'. The straight
// apostrophe is in none of them, which is what keeps "'tis" and "don't" intact when their ends are
// trimmed.
TEST(TextNormalizerTests, TrimSetsHoldTheirCharacters) {
    using namespace TextNormalizer::detail;
    struct Case {
        char32_t codePoint;
        bool outer;
        bool punctuation;
        bool numericOuter;
    };
    const std::vector<Case> cases = {
        {U' ', true, true, true},         {U'\t', true, true, true},        {U'\u0085', true, true, true},
        {U'\u00A0', true, true, true},    {U'\u2028', true, true, true},    {U'.', true, true, false},
        {U',', true, true, false},        {U'!', true, true, true},         {U'\u201C', true, true, true},
        {U'\u2019', true, true, true},    {U'\u2026', true, true, true},    {U'~', true, true, true},
        {U'_', true, true, true},         {U'\'', false, false, false},     {U'-', false, true, false},
        {U'/', false, true, false},       {U'&', false, true, false},       {U'+', false, true, false},
        {U'$', false, true, false},       {U'%', false, true, false},       {U'#', false, true, false},
        {U'\u20AC', false, true, false},  {U'\u2014', false, true, false},  {U'\u00A9', false, true, false},
        {U'^', false, true, false},       {U'=', false, true, false},       {U'a', false, false, false},
        {U'7', false, false, false},      {U'\u00E9', false, false, false}, {U'\u0301', false, false, false},
        {U'\u0007', false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<std::uint32_t>(c.codePoint));
        EXPECT_EQ(inOuterTrimSet(c.codePoint), c.outer);
        EXPECT_EQ(inTrimPunctuationSet(c.codePoint), c.punctuation);
        EXPECT_EQ(inNumericOuterTrimSet(c.codePoint), c.numericOuter);
    }
    EXPECT_EQ(trimmedOfOuterTrimSet("\u00AB(don't)\u00BB\u2026"), "don't");
    // Trimming stops at the first character outside the set, at either end. Here '!' goes, but the
    // apostrophes stay and shield the '#', although '#' itself is in the set.
    EXPECT_EQ(trimmedOfTrimPunctuationSet("'#tag'!"), "'#tag'");
    // The brackets go and trimming then halts at '-' on the left and '.' on the right, so the
    // sign, the currency symbol and both separators are kept.
    EXPECT_EQ(trimmedOfNumericOuterTrimSet("(-$1,5.)"), "-$1,5.");
    EXPECT_EQ(trimmedOfOuterTrimSet("?!"), "");
}

// Apostrophe-like marks become "'", dashes and the minus sign become "-", and accents are dropped.
// Case has to survive this step because a word's weight depends on its capitals.
TEST(TextNormalizerTests, FoldsPunctuationAndDiacriticsKeepingCase) {
    using TextNormalizer::detail::foldAndStandardizePunctuation;
    EXPECT_EQ(foldAndStandardizePunctuation("don\u2019t \u2018x\u2019 a\u02BCb c\u02B9d"),
              "don't 'x' a'b c'd");
    EXPECT_EQ(foldAndStandardizePunctuation("a\u2013b\u2014c\u2212d\u2011e"), "a-b-c-d-e");
    EXPECT_EQ(foldAndStandardizePunctuation("\u00DCn\u00EFc\u00F6d\u00E9 \u00D1"), "Unicode N");
    EXPECT_EQ(foldAndStandardizePunctuation("plain ASCII"), "plain ASCII");
}

TEST(TextNormalizerTests, DeduplicateTrimsAndKeepsFirstOrder) {
    // The second argument is a value to leave out, here "x". Entries are trimmed before they are
    // compared, so "  b " and "b" count as one, and " \n" becomes empty and is dropped. The order
    // of first appearance is kept.
    EXPECT_EQ(TextNormalizer::detail::deduplicate({"  b ", "a", "", "b", "x", " \n", "a", "c"}, "x"),
              (std::vector<std::string>{"b", "a", "c"}));
}

// Covers the whole path for a single written word, including words that split into several tokens
// and words that yield none.
TEST(TextNormalizerTests, NormalizesScriptWords) {
    struct Case {
        const char* word;
        bool isSentenceStart;
        Tokens tokens;
    };
    // Tokens are listed as normalized text, aliases, weight. In a hyphen compound the first token
    // carries the joined and the spaced form, the last one the joined form, and the middle ones
    // neither: "state-of-the-art" puts "stateoftheart" on "state" and "art". "COVID-19" adds the
    // spelled-out letters to "covid" and the digits "19" to "nineteen". In "TV/DVD" the letters
    // become separate tokens, with "tv" and "tvdvd" on the first "t" and "dvd" on the first "d".
    const std::vector<Case> cases = {
        // Nothing to say
        {"", false, {}},
        {"...", false, {}},
        {"\u201C\u201D", false, {}},
        {"-", false, {}},
        {"'", false, {}},
        // Symbols and joins
        {"&", false, {{"and", {"&"}, 0.35}}},
        {"+", false, {{"plus", {"+"}, 0.65}}},
        {"AT&T", false, {{"at", {}, 0.35}, {"and", {"&"}, 0.35}, {"t", {}, 0.65}}},
        {"R&D", false, {{"r", {}, 0.65}, {"and", {"&"}, 0.35}, {"d", {}, 0.65}}},
        {"AT&", false, {{"at", {}, 0.35}}},
        // Slashes
        {"I/O", false, {{"i", {"io"}, 0.65}, {"o", {}, 0.65}}},
        {"TV/DVD",
         false,
         {{"t", {"tv", "tvdvd"}, 0.65},
          {"v", {}, 0.65},
          {"d", {"dvd"}, 0.65},
          {"v", {}, 0.65},
          {"d", {}, 0.65}}},
        {"IN/OUT", false, {{"in", {}, 0.35}, {"out", {}, 0.65}}},
        {"and/or", false, {{"and", {}, 0.35}, {"or", {}, 0.35}}},
        // Hyphen compounds
        {"state-of-the-art",
         false,
         {{"state", {"stateoftheart", "state of the art"}, 1.0},
          {"of", {}, 0.35},
          {"the", {}, 0.35},
          {"art", {"stateoftheart"}, 0.65}}},
        {"e-mail", false, {{"e", {"email", "e mail"}, 0.65}, {"mail", {"email"}, 1.0}}},
        {"hello\u2014world",
         false,
         {{"hello", {"helloworld", "hello world"}, 1.0}, {"world", {"helloworld"}, 1.0}}},
        {"COVID-19",
         false,
         {{"covid", {"covidnineteen", "covid nineteen", "c o v i d", "c.o.v.i.d"}, 1.25},
          {"nineteen", {"covidnineteen", "19"}, 1.25}}},
        // Only the first piece may start a sentence.
        {"Paris-Berlin",
         true,
         {{"paris", {"parisberlin", "paris berlin"}, 1.0}, {"berlin", {"parisberlin"}, 1.25}}},
        {"-5", false, {{"5", {}, 0.65}}},
        // Acronyms
        {"NASA", false, {{"nasa", {"n a s a", "n.a.s.a"}, 1.25}}},
        {"(NASA),", false, {{"nasa", {"n a s a", "n.a.s.a"}, 1.25}}},
        {"NEVER", false, {{"never", {}, 1.0}}},
        {"ABCDEF", false, {{"abcdef", {}, 1.0}}},
        // Fillers
        {"um,", false, {filler("um", 0.65)}},
        {"Um", false, {filler("um", 1.25)}},
        // Contractions
        {"don't", false, {{"dont", {"don't", "do not"}, 1.0}}},
        {"don\u2019t", false, {{"dont", {"don't", "do not"}, 1.0}}},
        {"Can't", false, {{"cant", {"can't", "cannot", "can not"}, 1.25}}},
        {"gonna", false, {{"gonna", {"going to"}, 1.0}}},
        {"mightn't", false, {{"mightnt", {"mightn't", "might not"}, 1.0}}},
        {"who'd", false, {{"whod", {"who'd", "who would", "who had"}, 1.0}}},
        {"this'll", true, {{"thisll", {"this'll", "this will"}, 1.0}}},
        {"john's", false, {{"johns", {"john's", "john is"}, 1.0}}},
        {"'s", false, {{"s", {"'s"}, 0.65}}},
        {"'tis", false, {{"tis", {"'tis"}, 0.65}}},
        // Plain words, folding and trimming
        {"caf\u00E9", false, {{"cafe", {}, 1.0}}},
        {"\u201CHello,\u201D", true, {{"hello", {}, 1.0}}},
        {"#hashtag", false, {{"hashtag", {}, 1.0}}},
        {"\u00A0word\u2028", false, {{"word", {}, 1.0}}},
        {"Today", true, {{"today", {}, 1.0}}},
        {"Paris", false, {{"paris", {}, 1.25}}},
        {"\u00ABBonjour\u00BB", false, {{"bonjour", {}, 1.25}}},
        {"iPhone", true, {{"iphone", {}, 1.25}}},
        {"iPhone", false, {{"iphone", {}, 1.25}}},
        {"\u0391\u03B8\u03AE\u03BD\u03B1", false, {{"\u03B1\u03B8\u03B7\u03BD\u03B1", {}, 1.25}}},
        {"\u0391\u03B8\u03AE\u03BD\u03B1", true, {{"\u03B1\u03B8\u03B7\u03BD\u03B1", {}, 1.0}}},
        // Five characters of eight code points: a count by code points would make it a long word.
        {"\u0BA4\u0BAE\u0BBF\u0BB4\u0BCD\u0BA8\u0BBE\u0B9F\u0BC1",
         false,
         {{"\u0BA4\u0BAE\u0BBF\u0BB4\u0BA8\u0BBE\u0B9F\u0BC1", {}, 1.0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.word) + (c.isSentenceStart ? " (sentence start)" : ""));
        EXPECT_EQ(TextNormalizer::normalizeScriptWord(c.word, c.isSentenceStart), c.tokens);
    }
}

// Spoken text is split at white space, including the no-break and ideographic spaces, and blank
// text gives no tokens.
TEST(TextNormalizerTests, NormalizesSpokenTextWordByWord) {
    struct Case {
        const char* text;
        Tokens tokens;
    };
    // Spoken text gets no sentence-start discount: "Today" opens the text and still weighs 1.25,
    // while the script word "Today" at a sentence start weighs 1.0.
    const std::vector<Case> cases = {
        {"", {}},
        {"  \t\n ", {}},
        {"  uh   hello ", {filler("uh", 0.65), {"hello", {}, 1.0}}},
        {"uh\u00A0hello\u3000Paris", {filler("uh", 0.65), {"hello", {}, 1.0}, {"paris", {}, 1.25}}},
        {"Today I'm at 5",
         {{"today", {}, 1.25}, {"im", {"i'm", "i am"}, 1.25}, {"at", {}, 0.35}, {"five", {"5"}, 1.0}}},
        {"\u2003", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(TextNormalizer::normalizeSpoken(c.text), c.tokens);
    }
}

// The written form can raise a weight above what the bare word earns: "usa" weighs 0.65 as "usa"
// and 1.25 as "USA". A sentence start takes the bonus from "Paris" but not from "OpenAI" or
// "McDonald", which have a capital further in. Without a written form, "cat" gives 0.65, "cats"
// 1.0 and "extraordinary" 1.25.
TEST(TextNormalizerTests, SalienceWeighsWordsByTheirWrittenForm) {
    struct Case {
        const char* word;
        std::optional<std::string_view> raw;
        bool isSentenceStart;
        double salience;
    };
    const std::vector<Case> cases = {
        {"the", std::nullopt, false, 0.35},
        {"the", "The", true, 0.35},
        {"extraordinary", std::nullopt, false, 1.25},
        {"fbi", "FBI", false, 1.25},
        {"nasa", "(NASA)", false, 1.25},
        {"ok", "OK", false, 0.65},
        {"paris", "Paris", true, 1.0},
        {"paris", "Paris", false, 1.25},
        {"openai", "OpenAI", true, 1.25},
        {"mcdonald", "McDonald", true, 1.25},
        {"x", "X", false, 0.65},
        {"cat", std::nullopt, false, 0.65},
        {"cats", std::nullopt, false, 1.0},
        {"usa", "USA", false, 1.25},
        {"usa", "usa", false, 0.65},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.word) + " / " + std::string(c.raw.value_or("-")));
        // The doubles are compared exactly, which works while a weight is returned as one of the
        // fixed values; a weight reached by arithmetic could miss by a rounding error.
        EXPECT_EQ(TextNormalizer::salience(c.word, c.raw, c.isSentenceStart), c.salience);
    }
}

TEST(TextNormalizerTests, ContractionExpansionsFindKeysWithOrWithoutApostrophes) {
    struct Case {
        const char* word;
        Expansions expansions;
    };
    // Since apostrophes may be missing, "well" also reads as "we will". "mightn't" finds nothing
    // here, yet normalizeScriptWord gives it the alias "might not", so that alias doesn't come
    // from this lookup.
    const std::vector<Case> cases = {
        {"don't", {{"do", "not"}}},
        {"dont", {{"do", "not"}}},
        {"Can\u2019t", {{"cannot"}, {"can", "not"}}},
        {"\"I'd,\"", {{"i", "would"}, {"i", "had"}}},
        {"GONNA!", {{"going", "to"}}},
        {"well", {{"we", "will"}}},
        {"hello", {}},
        {"", {}},
        {"mightn't", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.word);
        EXPECT_EQ(TextNormalizer::contractionExpansions(c.word), c.expansions);
    }
    // Every key is found without its apostrophes, so no two keys collapse to the same form.
    for (const auto& [key, expansions] : TextNormalizer::detail::contractionsTable()) {
        std::string compact;
        std::copy_if(key.begin(), key.end(), std::back_inserter(compact), [](char c) { return c != '\''; });
        EXPECT_EQ(TextNormalizer::contractionExpansions(compact), expansions) << key;
    }
}

// Random words made of the pieces that steer the pipeline, and of bytes that are no UTF-8 at all.
std::vector<std::string> randomWords(std::size_t count) {
    // The pieces are glued together freely, so an accent can land on a symbol and a stray lead
    // byte can meet any successor. "9223372036854775808" is 2^63, one more than a signed 64-bit
    // integer can hold.
    static const char* const pieces[] = {
        "a",      "Z",      "NASA",   "iPhone", "don",    "'",      "\u2019", "t",
        "&",      "/",      "-",      "\u2014", ".",      ",",      "$",      "\u20AC",
        "%",      "5",      "1,000",  "3.14",   "1st",    "k",      "B",      "1999",
        "\u00E9", "\u0301", "\u0665", " ",      "\u00A0", "\u201C", "(",      "#",
        "\xFF",   "\xC3",   "um",     "IN",     "\u0391", "\u0BCD", "+",      "9223372036854775808",
        "\r\n",   "\u1E9E", "e5",     "..",
    };
    // The fixed seed repeats the same words on each run with one standard library. The
    // distributions below are not specified bit for bit, so another library may produce other
    // words.
    std::mt19937 random(13);
    // Both bounds are inclusive, hence the minus one; without it the pick could read past the
    // array.
    std::uniform_int_distribution<std::size_t> pick(0, std::size(pieces) - 1);
    std::uniform_int_distribution<int> length(1, 6);
    std::vector<std::string> words;
    for (std::size_t k = 0; k < count; ++k) {
        std::string word;
        // The length is drawn once, when the loop starts, and gives one to six pieces.
        for (int n = length(random); n > 0; --n) {
            word += pieces[pick(random)];
        }
        words.push_back(std::move(word));
    }
    return words;
}

// Each word is normalized as a sentence start. The trace prints the word, which is what is needed
// to turn a failure into a table row.
TEST(TextNormalizerTests, TokensKeepTheirContractOnAnyText) {
    const std::vector<double> weights = {0.35, 0.65, 1.0, 1.25};
    for (const std::string& word : randomWords(20000)) {
        for (const NormalizedToken& token : TextNormalizer::normalizeScriptWord(word, true)) {
            SCOPED_TRACE(word);
            ASSERT_FALSE(token.normalized.empty());
            // Lowercasing must change nothing, so a token can be compared with another without
            // folding case again.
            EXPECT_EQ(Unicode::lowercased(token.normalized), token.normalized);
            // Only the first code point of each character is tested. A letter followed by a
            // combining mark passes, while a mark or symbol standing as a character of its own
            // fails.
            for (const std::string_view character : Unicode::characters(token.normalized)) {
                std::size_t index = 0;
                const char32_t first = Unicode::decodeNext(character, index);
                EXPECT_TRUE(Unicode::isLetter(first) || Unicode::isNumber(first)) << token.normalized;
            }
            // Aliases follow the same rules as deduplicate: none empty, none equal to the token
            // itself, none repeated.
            for (std::size_t k = 0; k < token.aliases.size(); ++k) {
                EXPECT_FALSE(token.aliases[k].empty());
                EXPECT_NE(token.aliases[k], token.normalized);
                EXPECT_EQ(std::count(token.aliases.begin(), token.aliases.end(), token.aliases[k]), 1);
            }
            EXPECT_NE(std::find(weights.begin(), weights.end(), token.salience), weights.end())
                << token.salience;
            // The check runs one way: a flagged token must be a listed filler, but a listed word
            // without the flag is not reported.
            if (token.isFiller) {
                EXPECT_TRUE(TextNormalizer::pureFillers().contains(token.normalized)) << token.normalized;
            }
        }
    }
}

} // namespace
} // namespace morvane
