#pragma once

#include "MorvaneCore/Alignment/ScriptToken.h"
#include "MorvaneCore/ScriptText/ParsedScript.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace morvane {

// The matchable form of one script. Built once and only read afterwards, so one index may be
// read from any number of threads at once. Two position spaces meet here: the display word
// index (a word of parsed.plainSpokenWords) and the token index (an entry of tokens); one display
// word yields zero, one or several tokens. Equality over all fields.
struct ScriptIndex {
    ParsedScript parsed;
    // In script order; token i has tokenIndex i and displayWordIndex never decreases along it.
    std::vector<ScriptToken> tokens;
    // "first second" (the normalized forms of two adjacent tokens, one space between) -> the
    // token indices of the first tokens of all such pairs, ascending. Pairs span words and
    // sentence ends alike.
    std::unordered_map<std::string, std::vector<std::int64_t>> bigramIndex;
    // Up to 80 distinctive words and two-word names of the script, best first.
    std::vector<std::string> contextualPhrases;

    // Never fails; an empty text gives an index without tokens.
    static ScriptIndex build(std::string_view text);

    // The first token whose displayWordIndex is at least `displayWordIndex`; the last token when
    // every token lies before it; 0 without tokens. Logarithmic in the token count.
    std::int64_t tokenIndex(std::int64_t displayWordIndex) const noexcept;

    friend bool operator==(const ScriptIndex&, const ScriptIndex&) = default;

private:
    friend class ScriptIndexTest;

    using SentenceStarts = std::unordered_set<std::int64_t>;

    // The display words that start a sentence: the first word of every paragraph, and every word
    // after a word or punctuation run that ends a sentence.
    static SentenceStarts sentenceStarts(const ParsedScript& parsed);
    // The word, trimmed of closing quotes, brackets and spaces, ends with ".", "!", "?" or ":".
    static bool endsSentence(std::string_view word);
    static std::vector<std::string>
    extractContextualPhrases(const std::vector<std::string>& words,
                             const SentenceStarts& sentenceStartDisplayIndices, std::int64_t limit);
};

} // namespace morvane
