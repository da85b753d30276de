#pragma once

#include "MorvaneCore/Alignment/NormalizedToken.h"
#include "MorvaneCore/Alignment/WordSet.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Turns one written script word, or one piece of recognized speech, into the tokens the aligner
// matches: lower-case letter-and-digit forms with aliases, a salience and a filler flag. Numbers,
// amounts, percentages, ordinals, years and short codes are spelled out as the words a speaker
// says (see NumberWords.h). Nothing here fails (odd input gives an empty list) and nothing keeps
// mutable state: every function may run on any thread at once; the tables are built once, on
// first use.
namespace morvane::TextNormalizer {

// The 24 stopwords ("the", "a", "and", ...), lower case.
const WordSet& stopwords();
// The 12 pure fillers ("um", "uh", "hmm", ...), lower case.
const WordSet& pureFillers();

// The tokens of one display word (zero, one or several). `isSentenceStart` is true for the first
// word of a sentence; a capitalized word there is not taken for a proper noun.
std::vector<NormalizedToken> normalizeScriptWord(std::string_view word, bool isSentenceStart);

// Recognized text: split at white space, every piece normalized as a word inside a sentence,
// the lists concatenated in order.
std::vector<NormalizedToken> normalizeSpoken(std::string_view text);

// The weight of the normalized word `word`, judged also by its written form `rawText` (the word
// itself when absent): 0.35 for a stopword, 1.25 for a long word, an acronym or a distinctive
// proper noun, else 0.65 below four characters and 1.0 from four on.
double salience(std::string_view word, std::optional<std::string_view> rawText, bool isSentenceStart);

// The expansions of a contraction of the table ("don't" and "dont" both give [["do", "not"]]);
// empty for any other word.
std::vector<std::vector<std::string>> contractionExpansions(std::string_view word);

} // namespace morvane::TextNormalizer
