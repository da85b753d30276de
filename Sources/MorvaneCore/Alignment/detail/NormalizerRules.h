#pragma once

#include "MorvaneCore/Alignment/NormalizedToken.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The rules that the text normalizer and the number words share: lookups in the word tables, the
// character sets and the tests of characters, the salience rule and the alias helpers. Private to
// the voice-follow words: the normalizer, the number words and the contextual phrases include it
// (and their tests); it includes none of them.
namespace morvane::TextNormalizer {

// The salience rule; TextNormalizer.h declares it for callers and gives its contract. The number
// words weigh their words by it too.
double salience(std::string_view word, std::optional<std::string_view> rawText, bool isSentenceStart);

namespace detail {

// --- Lookups in the tables (TextNormalizerTables.h) -------------------------------------------

// Membership in stopwords(), pureFillers() and nonAcronymUppercaseWords(), with the hash lookup
// skipped for words longer than any member.
bool isStopword(std::string_view word);
bool isPureFiller(std::string_view word);
bool isNonAcronymUppercaseWord(std::string_view word);

// The entry of `word` in contractionsTable(), or null; words that cannot be keys (by their length
// and whether they hold an apostrophe) skip the hash lookup.
const std::vector<std::vector<std::string>>* contractionEntry(std::string_view word);

// --- Character sets (of code points) ---------------------------------------------------------

// White space and line breaks (general category Z, U+0009..U+000D, U+0085) and outerTrimPunctuation.
bool inOuterTrimSet(char32_t codePoint) noexcept;
// Punctuation (P*), symbols (Sm, Sc, Sk, So), white space and line breaks; never the apostrophe.
bool inTrimPunctuationSet(char32_t codePoint) noexcept;
// inOuterTrimSet without the nine characters "$€£¥%+-.,".
bool inNumericOuterTrimSet(char32_t codePoint) noexcept;

// `text` without the members of a set at either end (a slice of `text`).
std::string_view trimmedOfOuterTrimSet(std::string_view text) noexcept;
std::string_view trimmedOfTrimPunctuationSet(std::string_view text) noexcept;
std::string_view trimmedOfNumericOuterTrimSet(std::string_view text) noexcept;

// --- Characters -------------------------------------------------------------------------------

// The number of characters (extended grapheme clusters) of `text`; one per byte for ASCII.
std::size_t characterCount(std::string_view text);
// True when every code point of `text` lies in "A".."Z".
bool isAllCapsAcronym(std::string_view text) noexcept;
// 2 to 5 characters, A-Z only and not one of nonAcronymUppercaseWords.
bool isAcronym(std::string_view text);
// More than one character and either an uppercase character after the first together with a
// lowercase one anywhere ("iPhone", "McDonald"), or, off a sentence start, an uppercase first
// character followed by a lowercase one ("Paris").
bool isDistinctiveProperNoun(std::string_view text, bool isSentenceStart);
// The letter and number characters of `text`, in order.
std::string lettersAndNumbers(std::string_view text);

// The words joined by `separator` ("" joins them without one).
std::string joined(const std::vector<std::string>& words, std::string_view separator);

// --- Helpers of the pipeline ------------------------------------------------------------------

// Typographic apostrophes and primes become "'", dashes and the minus sign "-"; then diacritics
// are removed. Letter case is kept.
std::string foldAndStandardizePunctuation(std::string_view word);
// The aliases trimmed of white space and line breaks, without empty entries, repeats and
// `excluding`, in their first order.
std::vector<std::string> deduplicate(const std::vector<std::string>& aliases, std::string_view excluding);
// The token of a contraction (`lower` lower-cased and trimmed; `rawWord` its written form), or
// absent when `lower` has no apostrophe and is no key of the table.
std::optional<NormalizedToken> normalizeContraction(std::string_view lower, std::string_view rawWord,
                                                    bool isSentenceStart);

} // namespace detail

} // namespace morvane::TextNormalizer
