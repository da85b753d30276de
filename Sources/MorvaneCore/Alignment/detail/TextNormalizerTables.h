#pragma once

#include "MorvaneCore/Alignment/NormalizedToken.h"
#include "MorvaneCore/Alignment/TextNormalizer.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

// The normalizer's private tables and helpers, shared by TextNormalizer.cpp and NumberWords.cpp
// (and read by their tests). Not part of the normalizer's interface.
namespace morvane::TextNormalizer::detail {

// Upper-case words that are never taken for acronyms ("AM", "IT", "NEVER", ...): 74 words.
const WordSet& nonAcronymUppercaseWords();

// Membership in stopwords(), pureFillers() and nonAcronymUppercaseWords(), with the hash lookup
// skipped for words longer than any member.
bool isStopword(std::string_view word);
bool isPureFiller(std::string_view word);
bool isNonAcronymUppercaseWord(std::string_view word);

// A lower-case contraction's alternative expansions, each a list of words, in order of preference.
using ContractionTable =
    std::unordered_map<std::string, std::vector<std::vector<std::string>>, WordHash, std::equal_to<>>;
// 73 keys ("don't", "i'd", "gonna", ...).
const ContractionTable& contractionsTable();
// The entry of `word` in contractionsTable(), or null; words that cannot be keys (by their length
// and whether they hold an apostrophe) skip the hash lookup.
const std::vector<std::vector<std::string>>* contractionEntry(std::string_view word);

// --- Character sets (of code points) ---------------------------------------------------------

// The punctuation that outerTrimSet adds to white space and line breaks.
inline constexpr std::array<char32_t, 27> outerTrimPunctuation{
    U'.',      U',',      U'!',      U'?',      U';',      U':', U'"',      U'(',      U')',
    U'[',      U']',      U'{',      U'}',      U'<',      U'>', U'\u00AB', U'\u00BB', U'\u201C',
    U'\u201D', U'\u2018', U'\u2019', U'\u2022', U'\u2026', U'*', U'`',      U'_',      U'~',
};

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

} // namespace morvane::TextNormalizer::detail
