#pragma once

#include "MorvaneCore/Alignment/NormalizedToken.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Written numbers, amounts, percentages, ordinals, years and short alphanumeric codes as the
// English words a speaker says ("$5" is "five dollars", "1999" is "nineteen ninety nine"). These
// are private steps of the text normalizer, declared here for it and for their tests. Numbers are
// spelled by one process-wide ICU formatter, used under a lock held only for each formatting call.
namespace morvane::TextNormalizer::detail {

struct CurrencyUnits {
    std::string_view singular;
    std::string_view plural;
};
// The unit words of a currency sign ("$", "€", "£", "¥"), given as one character.
std::optional<CurrencyUnits> currencyInfo(std::string_view character) noexcept;

// The word of a magnitude suffix letter, compared in lower case ("k" and "K" are "thousand").
std::optional<std::string_view> magnitudeWord(std::string_view character) noexcept;

// The tokens of a word that is a number or symbol; absent for any other word. `word` is already
// folded and trimmed of the outer trim set.
std::optional<std::vector<NormalizedToken>> expandNumericOrSymbolToken(std::string_view word);

// One token per word; the first carries `rawAlias` and, for several words, the whole phrase as
// aliases and the salience `firstWeightOverride` when given.
std::vector<NormalizedToken> makeNumericTokens(const std::vector<std::string>& words,
                                               std::string_view rawAlias,
                                               std::optional<double> firstWeightOverride = std::nullopt);

// The cardinal words of `n`, lower case, without hyphens, commas and "and" (21 is "twenty", "one").
std::vector<std::string> spellInteger(std::int64_t n);

// A decimal integer ("1,000") or decimal fraction ("3.14", ".5") in words; absent otherwise.
std::optional<std::vector<std::string>> spellNumberString(std::string_view text);

struct NumberWithMagnitude {
    std::vector<std::string> words;
    std::optional<std::string> magnitude; // "thousand", "million", "billion" or "trillion"
    bool isSingular = false;              // the number is exactly 1

    friend bool operator==(const NumberWithMagnitude&, const NumberWithMagnitude&) = default;
};
// A number with an optional trailing magnitude letter ("5k", "2.5m"); absent otherwise.
std::optional<NumberWithMagnitude> parseNumberWithOptionalMagnitude(std::string_view text);

// An ordinal with its correct suffix ("1st", "22nd", "11th") in words; absent otherwise.
std::optional<std::vector<std::string>> parseOrdinal(std::string_view text);
// "one" is "first", "twenty" is "twentieth", "eleven" is "eleventh".
std::string cardinalToOrdinal(std::string_view word);

struct SpelledYear {
    std::vector<std::string> primary;           // as a year is said: "nineteen", "ninety", "nine"
    std::optional<std::string> alternatePhrase; // as a number: "one thousand nine hundred ninety nine"

    friend bool operator==(const SpelledYear&, const SpelledYear&) = default;
};
// A year from 1900 to 2099 in words.
SpelledYear spellYear(std::int64_t year);

// One or two letters and a number ("B12") or a number and one letter ("3D"); absent otherwise.
std::optional<std::vector<NormalizedToken>> expandAlphanumericCode(std::string_view text);

} // namespace morvane::TextNormalizer::detail
