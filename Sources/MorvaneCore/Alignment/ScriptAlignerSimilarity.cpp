// Word similarity shared by the three matching tiers.

#include "MorvaneCore/Alignment/DoubleMetaphone.h"
#include "MorvaneCore/Alignment/ScriptAligner.h"
#include "MorvaneCore/Text/Unicode.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

namespace morvane {

namespace {

// Scores how well spoken words fit script words, from 0 for no match to 1 for equal forms. Word
// against word, a span of spoken words against one script word, and one spoken word against two
// neighbouring script words all end in similarity(), which tries equality and aliases first, then
// sound codes and edit distance. The caller passes in character counts, and may pass a floor below
// which a score can be given as 0. MergedSpan and CompoundPair encode their joined text on first
// use and keep the result, so the cheap string and length tests run before any encoding.
constexpr std::int64_t codeLength = 6;

// Normalized forms hold letters and numbers only, so ASCII ones count a character per byte.
std::size_t characterCount(std::string_view text) {
    return Unicode::isASCII(text) ? text.size() : Unicode::characterCount(text);
}

bool contains(const std::vector<std::string>& list, std::string_view value) noexcept {
    for (const std::string& entry : list) {
        if (entry == value) {
            return true;
        }
    }
    return false;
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
    // Left uninitialized on purpose of order: previous is filled before the main loop, current is
    // written left to right before it is read, and beforePrevious is read only from i = 2, when
    // the rotation has made it row 0.
    std::array<std::int64_t, 3 * stackColumns> stackRows;
    std::vector<std::int64_t> heapRows;
    std::int64_t* rows = stackRows.data();
    // A row has m + 1 cells because column 0 stands for the empty prefix, so up to 63 elements of
    // `b` fit on the stack.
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
            // Two swapped neighbours count as one edit. For "form" and "from" the cell at i = 3, j
            // = 3 takes beforePrevious[1] + 1 = 1, where substitutions alone would give 2.
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
                best = std::min(best, beforePrevious[j - 2] + 1);
            }
            current[j] = best;
        }
        // Rotates the three rows without copying: the finished row becomes previous and the oldest
        // one is overwritten next. After the last turn the result therefore stands in previous,
        // not in current.
        std::swap(beforePrevious, previous);
        std::swap(previous, current);
    }
    return previous[m];
}

// The same distance for ASCII texts whose first has at most 64 characters, by Hyyrö's
// bit-parallel algorithm with transpositions (2003): one machine word per column instead of a
// row of cells. Bit i of a column's vectors stands for row i + 1 (the first i + 1 characters of
// `a`).
std::int64_t optimalStringAlignmentBits(std::string_view a, std::string_view b) noexcept {
    const std::size_t n = a.size();
    // Must come before the shift by n - 1 below, which is undefined for an empty `a`.
    if (n == 0) {
        return static_cast<std::int64_t>(b.size());
    }
    // The 128 entries cover ASCII only, so both texts must be ASCII: `a` when the table is filled,
    // `b` when it is read.
    std::array<std::uint64_t, 128> positions{}; // where each character occurs in `a`
    for (std::size_t i = 0; i < n; ++i) {
        positions[static_cast<unsigned char>(a[i])] |= std::uint64_t{1} << i;
    }
    const std::uint64_t last = std::uint64_t{1} << (n - 1);
    // Column 0 holds 0, 1, 2 and so on down to n, so each row is one more than the row above: all
    // plus bits set, and a distance of n. Bits above row n may hold anything, since carries and
    // shifts only move upward and never reach `last` from there.
    std::uint64_t verticalPlus = ~std::uint64_t{0};
    std::uint64_t verticalMinus = 0;
    std::uint64_t diagonalZero = 0;
    std::uint64_t previousMatches = 0;
    auto distance = static_cast<std::int64_t>(n);
    for (char c : b) {
        const std::uint64_t matches = positions[static_cast<unsigned char>(c)];
        // Reads diagonalZero and previousMatches while they still describe the previous column, so
        // it must stay ahead of both updates. For "ab" and "ba" the distance starts at 2, falls to
        // 1 in the first column, and the transposition bit keeps it at 1 in the second.
        const std::uint64_t transpositions = ((~diagonalZero & matches) << 1) & previousMatches;
        diagonalZero = (((matches & verticalPlus) + verticalPlus) ^ verticalPlus) | matches | verticalMinus |
                       transpositions;
        std::uint64_t horizontalPlus = verticalMinus | ~(diagonalZero | verticalPlus);
        std::uint64_t horizontalMinus = diagonalZero & verticalPlus;
        // The distance follows the bottom row only: it moves by the horizontal step at row n. This
        // has to be read before the shifts below move that bit.
        distance += (horizontalPlus & last) ? 1 : 0;
        distance -= (horizontalMinus & last) ? 1 : 0;
        // The 1 shifted in stands for row 0, which grows by one with each character of `b`.
        horizontalPlus = (horizontalPlus << 1) | 1;
        horizontalMinus <<= 1;
        verticalPlus = horizontalMinus | ~(diagonalZero | horizontalPlus);
        verticalMinus = horizontalPlus & diagonalZero;
        previousMatches = matches;
    }
    return distance;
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

// Entry i is the character count of token i, the length that similarity() expects beside that
// token.
template <typename Token> std::vector<std::size_t> normalizedLengths(std::span<const Token> tokens) {
    std::vector<std::size_t> lengths;
    lengths.reserve(tokens.size());
    for (const Token& token : tokens) {
        lengths.push_back(characterCount(token.normalized));
    }
    return lengths;
}

} // namespace

std::vector<std::size_t> ScriptAligner::lengthsOf(std::span<const SpokenToken> tokens) {
    return normalizedLengths(tokens);
}

std::vector<std::size_t> ScriptAligner::lengthsOf(std::span<const ScriptToken> tokens) {
    return normalizedLengths(tokens);
}

std::int64_t ScriptAligner::damerauLevenshtein(std::string_view a, std::string_view b) {
    if (a == b) {
        return 0;
    }
    if (Unicode::isASCII(a) && Unicode::isASCII(b)) {
        // The bit-parallel form needs one bit per character of its first text, so either text of
        // at most 64 will do. Only when both are longer do the rolling rows take over.
        if (a.size() <= 64) {
            return optimalStringAlignmentBits(a, b);
        }
        if (b.size() <= 64) {
            return optimalStringAlignmentBits(b, a); // the distance is symmetric
        }
        return optimalStringAlignment(a, b);
    }
    // Compares whole characters rather than bytes, so a changed accented letter costs one edit
    // even though it takes several bytes.
    return optimalStringAlignment(Unicode::characters(a), Unicode::characters(b));
}

// Scores a single pair without precomputed lengths; the floor of 0 cuts nothing off.
double ScriptAligner::tokenSimilarity(const SpokenToken& spoken, const ScriptToken& script,
                                      bool isVolatileTail) {
    return similarity(spoken, characterCount(spoken.normalized), script, characterCount(script.normalized),
                      isVolatileTail, 0);
}

// The lengths must be the character counts of the two normalized forms. A floor lets the work stop
// early but does not filter every result: the prefix score and the final score are returned
// unchecked, so a caller with a floor has to compare again.
double ScriptAligner::similarity(const SpokenToken& s, std::size_t spokenLength, const ScriptToken& t,
                                 std::size_t scriptLength, bool isVolatileTail, double floor) {
    if (s.normalized == t.normalized || contains(t.aliases, s.normalized) ||
        contains(s.aliases, t.normalized)) {
        return 1.0;
    }
    for (const std::string& alias : s.aliases) {
        if (contains(t.aliases, alias)) {
            return 1.0;
        }
    }
    // An unfinished last word may match by its beginning: "norm" scores 0.85 against "normalize".
    // Three characters or fewer are not enough, or "the" would match "therefore".
    if (isVolatileTail && spokenLength > 3 && t.normalized.starts_with(s.normalized)) {
        return 0.85;
    }
    const std::size_t longer = std::max(spokenLength, scriptLength);
    if (longer == 0) {
        return 0;
    }
    // Words of one or two characters are left to spelling alone. The tests for empty primaries
    // matter because two words without a code would otherwise compare equal in codesMeet.
    const bool soundsAlike =
        longer > 2 && !s.metaphonePrimary.empty() && !t.metaphonePrimary.empty() &&
        codesMeet(s.metaphonePrimary, s.metaphoneSecondary, t.metaphonePrimary, t.metaphoneSecondary);
    // The distance is at least the difference in length, which bounds x from above; where that
    // bound settles the result (or puts it below `floor`), the distance is not computed. Every
    // step below is monotone in x, so the shortcut returns what the full rule would.
    const std::size_t gap =
        spokenLength > scriptLength ? spokenLength - scriptLength : scriptLength - spokenLength;
    // Lengths 4 and 8 give a gap of 4 and mostX = 0.5. If the words sound alike, 0.55 * 0.5 + 0.45
    // = 0.725, so the result is 0.8 whatever the letters; if not, 0.5 lies below 0.72 and the
    // result is 0.
    const double mostX = 1.0 - static_cast<double>(gap) / static_cast<double>(longer);
    if (soundsAlike) {
        if (0.55 * mostX + 0.45 <= 0.8) {
            return 0.8 < floor ? 0 : 0.8;
        }
        if (0.55 * mostX + 0.45 < floor) {
            return 0;
        }
    } else if (mostX < 0.72 || 0.9 * mostX < floor) {
        return 0;
    }
    // "color" and "colour" differ by one edit in six characters, so x is about 0.833. That gives
    // about 0.908 when the codes meet and 0.75 when they do not.
    const double x = 1.0 - static_cast<double>(damerauLevenshtein(s.normalized, t.normalized)) /
                               static_cast<double>(longer);
    if (soundsAlike) {
        return std::max(0.55 * x + 0.45, 0.8);
    }
    // Spelling alone scores from 0.648 to just under 0.9, so it cannot reach the 1.0 of an equal
    // form.
    return x >= 0.72 ? 0.9 * x : 0;
}

// "data" and "base" give joined "database" and spaced "data base". The code table is borrowed and
// may be null; when given, it must outlive the span.
ScriptAligner::MergedSpan::MergedSpan(std::span<const SpokenToken> span, MergedCodes* codes) : codes(codes) {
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
        std::pair<std::string, std::optional<std::string>> code;
        // Without a table the iterator is only a placeholder; the test of `codes` in the next
        // condition keeps it from being compared.
        const auto found = codes ? codes->find(joined) : MergedCodes::iterator{};
        if (codes && found != codes->end()) {
            code = found->second;
        } else {
            DoubleMetaphone::Code encoded = DoubleMetaphone::encode(joined, codeLength);
            code = {std::move(encoded.primary), std::move(encoded.secondary)};
            if (codes) {
                // A bound on memory: a long session starts the table afresh now and then.
                if (codes->size() >= 4096) {
                    codes->clear();
                }
                // Stores a copy, so it has to run before `code` is moved into the token below.
                codes->emplace(joined, code);
            }
        }
        merged = SpokenToken{joined, {}, std::move(code.first), std::move(code.second), true, false};
    }
    return *merged;
}

std::optional<double> ScriptAligner::mergedSimilarity(MergedSpan& span, const ScriptToken& t,
                                                      std::size_t scriptLength) {
    // Equality is tried before the length rules, so a script word of fewer than five characters
    // can still be matched by a span, but only exactly.
    if (span.joined == t.normalized || contains(t.aliases, span.spaced) || contains(t.aliases, span.joined)) {
        return 1.0;
    }
    if (scriptLength < 5) {
        return std::nullopt;
    }
    // Bounds of floor(0.6 x length) and floor(1.8 x length), in exact integer arithmetic.
    const std::size_t shortest = std::max<std::size_t>(6 * scriptLength / 10, 4);
    const std::size_t longest = 18 * scriptLength / 10;
    if (span.joinedLength < shortest || span.joinedLength > longest) {
        return std::nullopt;
    }
    const double found = similarity(span.mergedToken(), span.joinedLength, t, scriptLength, false, 0.8);
    // Still needed after passing the floor: a spelling score such as 0.75 can come back when the
    // length bound alone did not rule it out.
    if (found < 0.8) {
        return std::nullopt;
    }
    return found;
}

// joinedLength is computed from joined, and members are initialized in the order the class
// declares them, so joined must stay declared before it.
ScriptAligner::CompoundPair::CompoundPair(const ScriptToken& first, const ScriptToken& second)
    : joined(first.normalized + second.normalized), spaced(first.normalized + " " + second.normalized),
      joinedLength(characterCount(joined)), salience(first.salience + second.salience) {}

const ScriptToken& ScriptAligner::CompoundPair::combinedToken() {
    if (!combined) {
        DoubleMetaphone::Code code = DoubleMetaphone::encode(joined, codeLength);
        // The index, raw text and range keep their defaults: this token serves scoring and has no
        // place in the script.
        combined = ScriptToken{};
        combined->normalized = joined;
        combined->aliases = {spaced};
        combined->metaphonePrimary = std::move(code.primary);
        combined->metaphoneSecondary = std::move(code.secondary);
        combined->salience = salience;
    }
    return *combined;
}

std::optional<double> ScriptAligner::compoundSimilarity(const SpokenToken& s, std::size_t spokenLength,
                                                        CompoundPair& pair) {
    if (s.normalized == pair.joined || contains(s.aliases, pair.spaced) || contains(s.aliases, pair.joined)) {
        return 1.0;
    }
    if (pair.joinedLength < 6 || spokenLength < 5) {
        return std::nullopt;
    }
    // With a floor of 0.85 the fixed 0.8 for sounding alike is not enough. Words that sound alike
    // need x of about 0.73, others about 0.95.
    const double found = similarity(s, spokenLength, pair.combinedToken(), pair.joinedLength, false, 0.85);
    if (found < 0.85) {
        return std::nullopt;
    }
    return found;
}

std::optional<double> ScriptAligner::compoundScriptToSpokenSimilarity(const SpokenToken& spoken,
                                                                      const ScriptToken& firstScript,
                                                                      const ScriptToken& secondScript) {
    CompoundPair pair(firstScript, secondScript);
    return compoundSimilarity(spoken, characterCount(spoken.normalized), pair);
}

// Holds one empty slot for each k from firstK to lastK, both included, and none when lastK lies
// before firstK.
ScriptAligner::CompoundPairs::CompoundPairs(const std::vector<ScriptToken>& tokens, std::int64_t firstK,
                                            std::int64_t lastK)
    : tokens_(tokens), firstK_(firstK),
      pairs_(static_cast<std::size_t>(std::max<std::int64_t>(lastK - firstK + 1, 0))) {}

// Pair k joins tokens k - 1 and k, counted from zero, so k must be at least 1, below the token
// count and inside the range given at construction. With firstK = 5, k = 7 uses slot 2 and joins
// tokens 6 and 7.
ScriptAligner::CompoundPair& ScriptAligner::CompoundPairs::at(std::int64_t k) {
    std::optional<CompoundPair>& slot = pairs_[static_cast<std::size_t>(k - firstK_)];
    if (!slot) {
        slot.emplace(tokens_[static_cast<std::size_t>(k - 1)], tokens_[static_cast<std::size_t>(k)]);
    }
    return *slot;
}

} // namespace morvane
