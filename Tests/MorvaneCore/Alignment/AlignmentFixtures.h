/*
 * Builds script tokens, spoken tokens and whole script indexes by hand, so that alignment tests
 * set words, weights and phonetic codes directly. The index builder makes its tokens through the
 * script token helper, then adds their positions and the table of neighbouring pairs. The spoken
 * word lists go through the filler or the ordinary spoken token helper, word by word.
 */
#pragma once

#include "MorvaneCore/Alignment/ScriptAligner.h"
#include "MorvaneCore/Alignment/ScriptIndex.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace morvane::AlignmentFixtures {

// Positions and raw text are not set here; syntheticIndex fills them in once it knows where the
// token goes.
inline ScriptToken scriptToken(std::string normalized, double salience, std::string primary = "",
                               std::vector<std::string> aliases = {},
                               std::optional<std::string> secondary = std::nullopt) {
    ScriptToken token;
    token.normalized = std::move(normalized);
    token.salience = salience;
    token.metaphonePrimary = std::move(primary);
    token.metaphoneSecondary = std::move(secondary);
    token.aliases = std::move(aliases);
    return token;
}

inline ScriptAligner::SpokenToken spokenToken(std::string normalized, std::string primary = "",
                                              std::vector<std::string> aliases = {}, bool isFiller = false,
                                              std::optional<std::string> secondary = std::nullopt) {
    // The values go in by position, and the aliases come before the primary code, the reverse of
    // the parameter order above.
    return ScriptAligner::SpokenToken{
        std::move(normalized), std::move(aliases), std::move(primary), std::move(secondary), true, isFiller};
}

inline ScriptAligner::SpokenToken filler(std::string normalized) {
    return spokenToken(std::move(normalized), "", {}, true);
}

// Spoken tokens without codes, so that only spelling decides their similarity.
inline std::vector<ScriptAligner::SpokenToken> plainSpoken(const std::vector<std::string>& words) {
    std::vector<ScriptAligner::SpokenToken> tokens;
    for (const std::string& word : words) {
        // Only the exact spellings "um" and "uh" become fillers; "Um" would be an ordinary word.
        tokens.push_back(word == "um" || word == "uh" ? filler(word) : spokenToken(word));
    }
    return tokens;
}

// An index of one token per display word, with the given saliences and no phonetic codes, so
// that a test states every weight the matchers see. Words of "-" yield no token.
inline ScriptIndex syntheticIndex(const std::vector<std::pair<std::string, double>>& words) {
    ScriptIndex index;
    for (const auto& [word, salience] : words) {
        // Taken before the push, so it is the position this word is about to get.
        const auto displayWord = static_cast<std::int64_t>(index.parsed.plainSpokenWords.size());
        index.parsed.plainSpokenWords.push_back(word);
        index.parsed.wordSourceRanges.push_back({});
        // The word still counts for display, so the two indexes drift apart: in "a", "-", "b" the
        // token for "b" has token index 1 and display index 2.
        if (word == "-") {
            continue;
        }
        ScriptToken token = scriptToken(word, salience);
        token.tokenIndex = static_cast<std::int64_t>(index.tokens.size());
        token.displayWordIndex = displayWord;
        token.rawText = word;
        index.tokens.push_back(std::move(token));
    }
    index.parsed.spokenWordCount = static_cast<std::int64_t>(index.parsed.plainSpokenWords.size());
    // Writing the bound as k + 1 keeps an empty token list from wrapping below zero. A repeated
    // pair collects its starts in rising order: "a b a b" stores 0 and 2 under "a b", and 1 under
    // "b a". Pairs also join across a "-".
    for (std::size_t k = 0; k + 1 < index.tokens.size(); ++k) {
        index.bigramIndex[index.tokens[k].normalized + " " + index.tokens[k + 1].normalized].push_back(
            static_cast<std::int64_t>(k));
    }
    return index;
}

// Every word with salience 1.0.
inline ScriptIndex syntheticIndex(const std::vector<std::string>& words) {
    std::vector<std::pair<std::string, double>> weighted;
    for (const std::string& word : words) {
        weighted.emplace_back(word, 1.0);
    }
    return syntheticIndex(weighted);
}

} // namespace morvane::AlignmentFixtures
