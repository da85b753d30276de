/*
 * Checks how numbers, amounts, ordinals, years and short codes in a script turn into the words a
 * speaker says. The first test runs whole words through the normalizer and so sees the final
 * tokens with aliases and weights. The tests after it take the steps beneath one at a time:
 * spelling, magnitudes, ordinals, years, codes and symbol tables. The last one runs the integer
 * speller on several threads at once.
 */
#include "MorvaneCore/Alignment/NormalizedTokenPrinting.h"
#include "MorvaneCore/Alignment/NumberWords.h"
#include "MorvaneCore/Alignment/TextNormalizer.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <limits>
#include <string>
#include <thread>
#include <vector>

namespace morvane {
namespace {

using namespace TextNormalizer::detail;
using Tokens = std::vector<NormalizedToken>;
using Words = std::vector<std::string>;

TEST(NumberWordsTests, SpellsNumbersAmountsOrdinalsYearsAndCodesInScriptWords) {
    // Each expected token lists its word, its aliases and its salience. In these rows only the
    // first token carries aliases: the text as written and the whole reading joined by spaces.
    struct Case {
        const char* word;
        Tokens tokens;
    };
    // "21" becomes "twenty" and "one", and "twenty" also answers to "21" and "twenty one". When
    // the reading is a single word, the joined form equals the token and is left out, so "5" keeps
    // only the alias "5". Years add a third alias in front, the reading as a plain number. Of the
    // four-digit rows, 1900 to 2010 are read as years, while 1850 and 2100 are read as plain
    // numbers. A lone "$" gives no token.
    const std::vector<Case> cases = {
        // Integers and decimals
        {"5", {{"five", {"5"}, 1.0}}},
        {"21", {{"twenty", {"21", "twenty one"}, 1.0}, {"one", {}, 0.65}}},
        {"1,000", {{"one", {"1,000", "one thousand"}, 0.65}, {"thousand", {}, 1.25}}},
        {"3.14",
         {{"three", {"3.14", "three point one four"}, 1.0},
          {"point", {}, 1.0},
          {"one", {}, 0.65},
          {"four", {}, 1.0}}},
        {"0.5", {{"zero", {"0.5", "zero point five"}, 1.0}, {"point", {}, 1.0}, {"five", {}, 1.0}}},
        // The outer trim takes the dot of a bare ".5"; after a currency sign it stays.
        {".5", {{"five", {"5"}, 1.0}}},
        {"$.5",
         {{"zero", {"$.5", "zero point five dollars"}, 1.0},
          {"point", {}, 1.0},
          {"five", {}, 1.0},
          {"dollars", {}, 1.0}}},
        {"1e5", {{"1e5", {}, 0.65}}},
        {"5,", {{"five", {"5"}, 1.0}}},
        // Currency
        {"$5", {{"five", {"$5", "five dollars"}, 1.0}, {"dollars", {}, 1.0}}},
        {"$5.", {{"five", {"$5", "five dollars"}, 1.0}, {"dollars", {}, 1.0}}},
        {"$1", {{"one", {"$1", "one dollar"}, 0.65}, {"dollar", {}, 1.0}}},
        {"$1.0",
         {{"one", {"$1.0", "one point zero dollar"}, 0.65},
          {"point", {}, 1.0},
          {"zero", {}, 1.0},
          {"dollar", {}, 1.0}}},
        {"$1k",
         {{"one", {"$1k", "one thousand dollars"}, 0.65}, {"thousand", {}, 1.25}, {"dollars", {}, 1.0}}},
        {"\u20AC2.5m",
         {{"two", {"\u20AC2.5m", "two point five million euros"}, 0.65},
          {"point", {}, 1.0},
          {"five", {}, 1.0},
          {"million", {}, 1.0},
          {"euros", {}, 1.0}}},
        {"\u00A5100",
         {{"one", {"\u00A5100", "one hundred yen"}, 0.65}, {"hundred", {}, 1.0}, {"yen", {}, 0.65}}},
        {"\u00A31", {{"one", {"\u00A31", "one pound"}, 0.65}, {"pound", {}, 1.0}}},
        // Percent
        {"50%", {{"fifty", {"50%", "fifty percent"}, 1.0}, {"percent", {}, 1.0}}},
        {"(50%)", {{"fifty", {"50%", "fifty percent"}, 1.0}, {"percent", {}, 1.0}}},
        // Ordinals
        {"1st", {{"first", {"1st"}, 1.0}}},
        {"22nd", {{"twenty", {"22nd", "twenty second"}, 1.0}, {"second", {}, 1.0}}},
        {"11th", {{"eleventh", {"11th"}, 1.25}}},
        {"12th", {{"twelfth", {"12th"}, 1.0}}},
        {"3th", {{"3th", {}, 0.65}}},
        {"11st", {{"11st", {}, 1.0}}},
        // Years
        {"1999",
         {{"nineteen", {"one thousand nine hundred ninety nine", "1999", "nineteen ninety nine"}, 1.25},
          {"ninety", {}, 1.0},
          {"nine", {}, 1.0}}},
        {"1905",
         {{"nineteen", {"one thousand nine hundred five", "1905", "nineteen oh five"}, 1.25},
          {"oh", {}, 0.65},
          {"five", {}, 1.0}}},
        {"1900",
         {{"nineteen", {"one thousand nine hundred", "1900", "nineteen hundred"}, 1.25},
          {"hundred", {}, 1.0}}},
        {"2000", {{"two", {"2000", "two thousand"}, 0.65}, {"thousand", {}, 1.25}}},
        {"2010", {{"twenty", {"two thousand ten", "2010", "twenty ten"}, 1.0}, {"ten", {}, 0.65}}},
        {"1850",
         {{"one", {"1850", "one thousand eight hundred fifty"}, 0.65},
          {"thousand", {}, 1.25},
          {"eight", {}, 1.0},
          {"hundred", {}, 1.0},
          {"fifty", {}, 1.0}}},
        {"2100",
         {{"two", {"2100", "two thousand one hundred"}, 0.65},
          {"thousand", {}, 1.25},
          {"one", {}, 0.65},
          {"hundred", {}, 1.0}}},
        // Magnitudes and codes
        {"5k", {{"five", {"5k", "five thousand"}, 1.0}, {"thousand", {}, 1.25}}},
        {"4B", {{"four", {"4b", "four billion"}, 1.0}, {"billion", {}, 1.0}}},
        {"5x", {{"five", {"5x", "five x"}, 1.0}, {"x", {}, 0.65}}},
        {"3D", {{"three", {"3d", "three d"}, 1.0}, {"d", {}, 0.65}}},
        {"B12", {{"b", {"b12", "b twelve"}, 1.0}, {"twelve", {}, 1.0}}},
        {"ABC1", {{"abc1", {}, 1.0}}},
        // Beyond what the formatter spells, and beyond 64 bits
        {"1000000000000000000",
         {{"1", {"1000000000000000000", "1 000 000 000 000 000 000"}, 0.65},
          {"000", {}, 0.65},
          {"000", {}, 0.65},
          {"000", {}, 0.65},
          {"000", {}, 0.65},
          {"000", {}, 0.65},
          {"000", {}, 0.65}}},
        {"99999999999999999999", {{"99999999999999999999", {}, 1.25}}},
        // A digit outside ASCII is no number to spell.
        {"\u0665", {{"\u0665", {}, 0.65}}},
        {"$", {}},
        {"$abc", {{"abc", {}, 0.65}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.word);
        // A mismatch is printed through PrintTo from NormalizedTokenPrinting.h, which shows each
        // word with its aliases and weight.
        EXPECT_EQ(TextNormalizer::normalizeScriptWord(c.word, false), c.tokens);
    }
}

TEST(NumberWordsTests, SpellIntegerUsesTheFormattersWordsWithoutHyphensOrCommas) {
    struct Case {
        std::int64_t n;
        Words words;
    };
    // Hyphens separate words, so 21 gives two of them, and no "and" is put in: 101 is "one hundred
    // one". At 1000000000000000000 the result is no longer words but digit groups, "1" and six
    // times "000", so callers can get digits back from this function.
    const std::vector<Case> cases = {
        {0, {"zero"}},
        {21, {"twenty", "one"}},
        {101, {"one", "hundred", "one"}},
        {1234, {"one", "thousand", "two", "hundred", "thirty", "four"}},
        {2000000003, {"two", "billion", "three"}},
        {-5, {"minus", "five"}},
        {1000000000000000000, {"1", "000", "000", "000", "000", "000", "000"}},
        {std::numeric_limits<std::int64_t>::max(), {"9", "223", "372", "036", "854", "775", "807"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.n);
        EXPECT_EQ(spellInteger(c.n), c.words);
    }
}

TEST(NumberWordsTests, SpellNumberStringReadsIntegersAndDecimalFractions) {
    struct Case {
        const char* text;
        std::optional<Words> words;
    };
    // Digits after the point are read one by one, so "10.05" ends in "zero five", and a missing
    // whole part is read as "zero". Grouping commas are ignored, but a comma alone leaves nothing
    // to read. A sign is refused here although spellInteger accepts negative numbers. The last row
    // does not fit in 64 bits and gives no result rather than a wrapped number.
    const std::vector<Case> cases = {
        {"1,234", Words{"one", "thousand", "two", "hundred", "thirty", "four"}},
        {"3.14", Words{"three", "point", "one", "four"}},
        {".5", Words{"zero", "point", "five"}},
        {"10.05", Words{"ten", "point", "zero", "five"}},
        {"1.2.3", std::nullopt},
        {"5.", std::nullopt},
        {"1e5", std::nullopt},
        {"", std::nullopt},
        {",", std::nullopt},
        {"-5", std::nullopt},
        {"a.5", std::nullopt},
        {"\u0663", std::nullopt},
        {"99999999999999999999", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(spellNumberString(c.text), c.words);
    }
}

TEST(NumberWordsTests, ParsesNumbersWithAnOptionalMagnitudeLetter) {
    struct Case {
        const char* text;
        std::optional<NumberWithMagnitude> parsed;
    };
    // The last field tells whether the number before the letter equals one: true for "1", "1.0"
    // and "1K", false for "1,000". It does not settle singular or plural alone: the first test
    // expects "one dollar" for "$1" but "one thousand dollars" for "$1k". The letter counts in
    // either case, and a letter without a number gives no result.
    const std::vector<Case> cases = {
        {"5k", NumberWithMagnitude{{"five"}, "thousand", false}},
        {"1K", NumberWithMagnitude{{"one"}, "thousand", true}},
        {"2.5M", NumberWithMagnitude{{"two", "point", "five"}, "million", false}},
        {"3b", NumberWithMagnitude{{"three"}, "billion", false}},
        {"7T", NumberWithMagnitude{{"seven"}, "trillion", false}},
        {"1", NumberWithMagnitude{{"one"}, std::nullopt, true}},
        {"1.0", NumberWithMagnitude{{"one", "point", "zero"}, std::nullopt, true}},
        {"1,000", NumberWithMagnitude{{"one", "thousand"}, std::nullopt, false}},
        {"5q", std::nullopt},
        {"k", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(parseNumberWithOptionalMagnitude(c.text), c.parsed);
    }
}

TEST(NumberWordsTests, OrdinalsNeedTheirOwnSuffix) {
    struct Case {
        const char* text;
        std::optional<Words> words;
    };
    // Only the last word changes form: "21st" is "twenty first". The suffix must fit the number,
    // and numbers ending in 11, 12 or 13 take "th", also above one hundred. So "111th" is read,
    // while "11st" and "113rd" are refused and the caller can keep them as written.
    const std::vector<Case> cases = {
        {"1st", Words{"first"}},
        {"2nd", Words{"second"}},
        {"3RD", Words{"third"}},
        {"4th", Words{"fourth"}},
        {"21st", Words{"twenty", "first"}},
        {"111th", Words{"one", "hundred", "eleventh"}},
        {"112th", Words{"one", "hundred", "twelfth"}},
        {"1,000th", Words{"one", "thousandth"}},
        {"3th", std::nullopt},
        {"11st", std::nullopt},
        {"12nd", std::nullopt},
        {"113rd", std::nullopt},
        {"th", std::nullopt},
        {"5", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(parseOrdinal(c.text), c.words);
    }
    // Covers the irregular forms, the change from "y" to "ieth" in "twenty", and words that just
    // add "th".
    const std::vector<std::pair<const char*, const char*>> ordinals = {
        {"one", "first"},       {"two", "second"},        {"three", "third"},    {"five", "fifth"},
        {"eight", "eighth"},    {"nine", "ninth"},        {"twelve", "twelfth"}, {"twenty", "twentieth"},
        {"eleven", "eleventh"}, {"hundred", "hundredth"}, {"four", "fourth"},
    };
    for (const auto& [cardinal, ordinal] : ordinals) {
        EXPECT_EQ(cardinalToOrdinal(cardinal), ordinal);
    }
}

TEST(NumberWordsTests, YearsAreSaidInPairsWithTheNumberAsAlternate) {
    struct Case {
        std::int64_t year;
        SpelledYear spelled;
    };
    // The second part is the plain number reading, which the first test shows as the first alias
    // of "1999". For 2000 and 2005 the spoken form already is the number, so there is no
    // alternate. A single digit after the century is said with "oh": 1905 is "nineteen oh five".
    const std::vector<Case> cases = {
        {1999, {{"nineteen", "ninety", "nine"}, "one thousand nine hundred ninety nine"}},
        {1905, {{"nineteen", "oh", "five"}, "one thousand nine hundred five"}},
        {1900, {{"nineteen", "hundred"}, "one thousand nine hundred"}},
        {2005, {{"two", "thousand", "five"}, std::nullopt}},
        {2000, {{"two", "thousand"}, std::nullopt}},
        {2010, {{"twenty", "ten"}, "two thousand ten"}},
        {2024, {{"twenty", "twenty", "four"}, "two thousand twenty four"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.year);
        EXPECT_EQ(spellYear(c.year), c.spelled);
    }
}

TEST(NumberWordsTests, AlphanumericCodesAndNumericTokens) {
    struct Case {
        const char* text;
        std::optional<Tokens> tokens;
    };
    // One or two letters before digits, or one letter after them, make a code; "ABC1", "5GG" and
    // "B1C" do not. Letters are said one at a time but the digits as one number, so "AB123" reads
    // "a b one hundred twenty three". The written form is kept in lower case as the first alias.
    const std::vector<Case> cases = {
        {"B12", Tokens{{"b", {"b12", "b twelve"}, 1.0}, {"twelve", {}, 1.0}}},
        {"AB123", Tokens{{"a", {"ab123", "a b one hundred twenty three"}, 1.0},
                         {"b", {}, 0.65},
                         {"one", {}, 0.65},
                         {"hundred", {}, 1.0},
                         {"twenty", {}, 1.0},
                         {"three", {}, 1.0}}},
        {"5G", Tokens{{"five", {"5g", "five g"}, 1.0}, {"g", {}, 0.65}}},
        {"ABC1", std::nullopt},
        {"5GG", std::nullopt},
        {"B", std::nullopt},
        {"12", std::nullopt},
        {"B1C", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(expandAlphanumericCode(c.text), c.tokens);
    }
    // An alias equal to the word itself is dropped; an override weighs the first word only.
    EXPECT_EQ(makeNumericTokens({"x"}, "x"), (Tokens{{"x", {}, 0.65}}));
    // Both aliases stay because "The X" and "the x" differ in case. The weight 2.0 replaces that
    // of "the", while "x" keeps its own 0.65.
    EXPECT_EQ(makeNumericTokens({"the", "x"}, "The X", 2.0),
              (Tokens{{"the", {"The X", "the x"}, 2.0}, {"x", {}, 0.65}}));
    // Neither a plain word nor bare punctuation is numeric, so both give no result instead of an
    // empty token list.
    EXPECT_EQ(expandNumericOrSymbolToken("hello"), std::nullopt);
    EXPECT_EQ(expandNumericOrSymbolToken("..."), std::nullopt);
}

TEST(NumberWordsTests, CurrencyAndMagnitudeTables) {
    // Stops the test before the next line reads through an empty result.
    ASSERT_TRUE(currencyInfo("$"));
    EXPECT_EQ(currencyInfo("$")->plural, "dollars");
    EXPECT_EQ(currencyInfo("\u20AC")->singular, "euro");
    EXPECT_EQ(currencyInfo("\u00A3")->plural, "pounds");
    EXPECT_EQ(currencyInfo("\u00A5")->plural, "yen");
    EXPECT_FALSE(currencyInfo("#"));
    // The whole text must be one known symbol; a repeated sign is not cut down to its first
    // character.
    EXPECT_FALSE(currencyInfo("$$"));
    EXPECT_EQ(magnitudeWord("k"), "thousand");
    EXPECT_EQ(magnitudeWord("M"), "million");
    EXPECT_EQ(magnitudeWord("b"), "billion");
    EXPECT_EQ(magnitudeWord("T"), "trillion");
    EXPECT_FALSE(magnitudeWord("x"));
}

// The formatter and the words kept for small numbers are shared by every thread; each call must
// see only its own number, also while the threads are the first to ask for it.
TEST(NumberWordsTests, SpellsNumbersOnManyThreadsAtOnce) {
    constexpr std::int64_t count = 400;
    // The outer vector gets its full size before any thread starts and is not resized later, so
    // each thread can fill its own inner vector without a lock.
    std::vector<std::vector<Words>> results(8);
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < results.size(); ++t) {
        // The index is captured by value because the loop changes it while earlier threads may
        // still be running.
        threads.emplace_back([&, t] {
            for (std::int64_t n = 0; n < count; ++n) {
                results[t].push_back(spellInteger(n * 7));
            }
        });
    }
    // The results may be read only after every thread has been joined.
    for (std::thread& thread : threads) {
        thread.join();
    }
    // Comparing with the first thread shows a mixed-up result but would pass if all threads were
    // wrong alike, so fixed entries are checked below.
    for (std::size_t t = 1; t < results.size(); ++t) {
        EXPECT_EQ(results[t], results[0]) << "thread " << t;
    }
    // Guards the indexing that follows. Entry n holds the words for 7n: entry 13 is 91 and entry
    // 300 is 2100.
    ASSERT_EQ(results[0].size(), static_cast<std::size_t>(count));
    EXPECT_EQ(results[0][1], (Words{"seven"}));
    EXPECT_EQ(results[0][13], (Words{"ninety", "one"}));
    EXPECT_EQ(results[0][300], (Words{"two", "thousand", "one", "hundred"}));
}

} // namespace
} // namespace morvane
