#pragma once

#include "MorvaneCore/Alignment/WordSet.h"

#include <array>
#include <string>
#include <unordered_map>
#include <vector>

// The normalizer's tables of words and characters, built once on first use and shared read-only:
// read by TextNormalizer.cpp, by the rules it shares with the number words
// (detail/NormalizerRules.h) and by their tests. Not part of the normalizer's interface.
namespace morvane::TextNormalizer {

// The two public sets; TextNormalizer.h declares them for callers and gives their contract.
const WordSet& stopwords();
const WordSet& pureFillers();

namespace detail {

// Upper-case words that are never taken for acronyms ("AM", "IT", "NEVER", ...): 74 words.
const WordSet& nonAcronymUppercaseWords();

// A lower-case contraction's alternative expansions, each a list of words, in order of preference.
using ContractionTable =
    std::unordered_map<std::string, std::vector<std::vector<std::string>>, WordHash, std::equal_to<>>;
// 73 keys ("don't", "i'd", "gonna", ...).
const ContractionTable& contractionsTable();

// The punctuation that outerTrimSet adds to white space and line breaks.
inline constexpr std::array<char32_t, 27> outerTrimPunctuation{
    U'.',      U',',      U'!',      U'?',      U';',      U':', U'"',      U'(',      U')',
    U'[',      U']',      U'{',      U'}',      U'<',      U'>', U'\u00AB', U'\u00BB', U'\u201C',
    U'\u201D', U'\u2018', U'\u2019', U'\u2022', U'\u2026', U'*', U'`',      U'_',      U'~',
};

} // namespace detail

} // namespace morvane::TextNormalizer
