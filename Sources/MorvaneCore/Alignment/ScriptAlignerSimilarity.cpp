// Word similarity shared by the three matching tiers.

#include "MorvaneCore/Alignment/DoubleMetaphone.h"
#include "MorvaneCore/Alignment/ScriptAligner.h"
#include "MorvaneCore/Alignment/TextNormalizerTables.h"
#include "MorvaneCore/Platform/Unicode.h"

#include <algorithm>
#include <array>
#include <vector>

namespace morvane {

namespace {

constexpr std::int64_t codeLength = 6;

using TextNormalizer::detail::characterCount;

bool contains(const std::vector<std::string>& list, std::string_view value) noexcept {
    return std::find(list.begin(), list.end(), value) != list.end();
}

// Optimal-string-alignment distance over two sequences of comparable elements, in three rolling
// rows. Short inputs (every word) keep their rows on the stack.
template <typename Sequence> std::int64_t optimalStringAlignment(const Sequence& a, const Sequence& b) {
    const std::size_t n = a.size();
    const std::size_t m = b.size();
    if (n == 0) {
        return static_cast<std::int64_t>(m);
    }
    if (m == 0) {
        return static_cast<std::int64_t>(n);
    }
    constexpr std::size_t stackColumns = 64;
    std::array<std::int64_t, 3 * stackColumns> stackRows;
    std::vector<std::int64_t> heapRows;
    std::int64_t* rows = stackRows.data();
    if (m + 1 > stackColumns) {
        heapRows.resize(3 * (m + 1));
        rows = heapRows.data();
    }
    std::int64_t* beforePrevious = rows;
    std::int64_t* previous = rows + (m + 1);
    std::int64_t* current = rows + 2 * (m + 1);
    for (std::size_t j = 0; j <= m; ++j) {
        previous[j] = static_cast<std::int64_t>(j);
    }
    for (std::size_t i = 1; i <= n; ++i) {
        current[0] = static_cast<std::int64_t>(i);
        for (std::size_t j = 1; j <= m; ++j) {
            const std::int64_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
            std::int64_t best = std::min({previous[j] + 1, current[j - 1] + 1, previous[j - 1] + cost});
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
                best = std::min(best, beforePrevious[j - 2] + 1);
            }
            current[j] = best;
        }
        std::swap(beforePrevious, previous);
        std::swap(previous, current);
    }
    return previous[m];
}

// A code of one side equals a code of the other; absent secondaries take no part.
bool codesMeet(std::string_view primaryA, const std::optional<std::string>& secondaryA,
               std::string_view primaryB, const std::optional<std::string>& secondaryB) noexcept {
    if (primaryA == primaryB) {
        return true;
    }
    if (secondaryB && primaryA == *secondaryB) {
        return true;
    }
    if (secondaryA && (*secondaryA == primaryB || (secondaryB && *secondaryA == *secondaryB))) {
        return true;
    }
    return false;
}

} // namespace

std::int64_t ScriptAligner::damerauLevenshtein(std::string_view a, std::string_view b) {
    if (a == b) {
        return 0;
    }
    if (Unicode::isASCII(a) && Unicode::isASCII(b)) {
        return optimalStringAlignment(a, b);
    }
    return optimalStringAlignment(Unicode::characters(a), Unicode::characters(b));
}

double ScriptAligner::tokenSimilarity(const SpokenToken& s, const ScriptToken& t, bool isVolatileTail) {
    const std::string& tNormalized = t.normalized;
    const std::vector<std::string>& tAliases = t.aliases;
    if (s.normalized == tNormalized || contains(tAliases, s.normalized) || contains(s.aliases, tNormalized)) {
        return 1.0;
    }
    for (const std::string& alias : s.aliases) {
        if (contains(tAliases, alias)) {
            return 1.0;
        }
    }
    const std::size_t spokenLength = characterCount(s.normalized);
    if (isVolatileTail && spokenLength > 3 && tNormalized.starts_with(s.normalized)) {
        return 0.85;
    }
    const std::size_t longer = std::max(spokenLength, characterCount(tNormalized));
    if (longer == 0) {
        return 0;
    }
    const double x = 1.0 - static_cast<double>(damerauLevenshtein(s.normalized, tNormalized)) /
                               static_cast<double>(longer);
    if (longer > 2 && !s.metaphonePrimary.empty() && !t.metaphonePrimary.empty() &&
        codesMeet(s.metaphonePrimary, s.metaphoneSecondary, t.metaphonePrimary, t.metaphoneSecondary)) {
        return std::max(0.55 * x + 0.45, 0.8);
    }
    return x >= 0.72 ? 0.9 * x : 0;
}

ScriptAligner::MergedSpan::MergedSpan(std::span<const SpokenToken> span) {
    for (const SpokenToken& token : span) {
        if (!spaced.empty()) {
            spaced += ' ';
        }
        joined += token.normalized;
        spaced += token.normalized;
    }
    joinedLength = characterCount(joined);
}

const ScriptAligner::SpokenToken& ScriptAligner::MergedSpan::mergedToken() {
    if (!merged) {
        DoubleMetaphone::Code code = DoubleMetaphone::encode(joined, codeLength);
        merged = SpokenToken{joined, {}, std::move(code.primary), std::move(code.secondary), true, false};
    }
    return *merged;
}

std::optional<double> ScriptAligner::mergedSimilarity(MergedSpan& span, const ScriptToken& t) {
    if (span.joined == t.normalized || contains(t.aliases, span.spaced) || contains(t.aliases, span.joined)) {
        return 1.0;
    }
    const std::size_t scriptLength = characterCount(t.normalized);
    if (scriptLength < 5) {
        return std::nullopt;
    }
    // Bounds of floor(0.6 x length) and floor(1.8 x length), in exact integer arithmetic.
    const std::size_t shortest = std::max<std::size_t>(6 * scriptLength / 10, 4);
    const std::size_t longest = 18 * scriptLength / 10;
    if (span.joinedLength < shortest || span.joinedLength > longest) {
        return std::nullopt;
    }
    const double similarity = tokenSimilarity(span.mergedToken(), t, false);
    if (similarity < 0.8) {
        return std::nullopt;
    }
    return similarity;
}

ScriptAligner::CompoundPair::CompoundPair(const ScriptToken& first, const ScriptToken& second)
    : joined(first.normalized + second.normalized), spaced(first.normalized + " " + second.normalized),
      joinedLength(characterCount(joined)), salience(first.salience + second.salience) {}

const ScriptToken& ScriptAligner::CompoundPair::combinedToken() {
    if (!combined) {
        DoubleMetaphone::Code code = DoubleMetaphone::encode(joined, codeLength);
        combined = ScriptToken{};
        combined->normalized = joined;
        combined->aliases = {spaced};
        combined->metaphonePrimary = std::move(code.primary);
        combined->metaphoneSecondary = std::move(code.secondary);
        combined->salience = salience;
    }
    return *combined;
}

std::optional<double> ScriptAligner::compoundSimilarity(const SpokenToken& s, CompoundPair& pair) {
    if (s.normalized == pair.joined || contains(s.aliases, pair.spaced) || contains(s.aliases, pair.joined)) {
        return 1.0;
    }
    if (pair.joinedLength < 6 || characterCount(s.normalized) < 5) {
        return std::nullopt;
    }
    const double similarity = tokenSimilarity(s, pair.combinedToken(), false);
    if (similarity < 0.85) {
        return std::nullopt;
    }
    return similarity;
}

std::optional<double> ScriptAligner::compoundScriptToSpokenSimilarity(const SpokenToken& spoken,
                                                                      const ScriptToken& firstScript,
                                                                      const ScriptToken& secondScript) {
    CompoundPair pair(firstScript, secondScript);
    return compoundSimilarity(spoken, pair);
}

ScriptAligner::CompoundPairs::CompoundPairs(const std::vector<ScriptToken>& tokens, std::int64_t firstK,
                                            std::int64_t lastK)
    : tokens_(tokens), firstK_(firstK),
      pairs_(static_cast<std::size_t>(std::max<std::int64_t>(lastK - firstK + 1, 0))) {}

ScriptAligner::CompoundPair& ScriptAligner::CompoundPairs::at(std::int64_t k) {
    std::optional<CompoundPair>& slot = pairs_[static_cast<std::size_t>(k - firstK_)];
    if (!slot) {
        slot.emplace(tokens_[static_cast<std::size_t>(k - 1)], tokens_[static_cast<std::size_t>(k)]);
    }
    return *slot;
}

} // namespace morvane
