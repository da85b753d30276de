// Tiers 2 and 3: finding the speaker again by backward contiguous matching at candidate ends, in
// a wide window around the anchor (tier 2) or at ends seeded by word and sound bigrams (tier 3).

#include "MorvaneCore/Alignment/ScriptAligner.h"
#include "MorvaneCore/Alignment/detail/StableMergeSort.h"

#include <algorithm>
#include <cmath>

namespace morvane {

namespace {

// Counted in script tokens and checked only before each step. A compound step adds two at once, so
// a run at 5 can end at 7.
constexpr std::int64_t maxRun = 6;
// Merged spans have 2 to 4 tokens, so every history token owns maxMergedSpan - 1 = 3 cache slots.
// Code that sizes or indexes a span cache must use this same stride.
constexpr std::int64_t maxMergedSpan = 4;
constexpr double scoreTolerance = 0.001;

} // namespace

// Keeps the order, oldest first, so the last element is the newest real word. A filler left in
// would end a contiguous run, because the matchers cannot skip a spoken token.
std::vector<ScriptAligner::SpokenToken> ScriptAligner::nonFillerHistory() const {
    std::vector<SpokenToken> history;
    history.reserve(spokenHistory_.size());
    for (const SpokenToken& token : spokenHistory_) {
        if (!token.isFiller) {
            history.push_back(token);
        }
    }
    return history;
}

std::optional<ScriptAligner::ContiguousMatch>
ScriptAligner::matchContiguousSuffix(std::int64_t endingAtScriptIndex, std::int64_t maxRunLength,
                                     const std::optional<std::vector<SpokenToken>>& sourceHistory) const {
    // Only an absent sourceHistory falls back to the aligner's own history; a present but empty
    // one is used as given and yields no match.
    const std::vector<SpokenToken> history = sourceHistory ? *sourceHistory : nonFillerHistory();
    std::vector<std::optional<MergedSpan>> spans(history.size() * (maxMergedSpan - 1));
    return matchContiguousSuffix(endingAtScriptIndex, maxRunLength, history, lengthsOf(history), spans);
}

// `spans` caches the merged spans of `history` (slot u * 3 + s - 2 ends at u and has s tokens);
std::optional<ScriptAligner::ContiguousMatch> ScriptAligner::matchContiguousSuffix(
    std::int64_t e, std::int64_t maxRunLength, std::span<const SpokenToken> history,
    std::span<const std::size_t> historyLengths, std::vector<std::optional<MergedSpan>>& spans) const {
    const std::vector<ScriptToken>& tokens = index_.tokens;
    if (history.empty() || e < 0 || e >= static_cast<std::int64_t>(tokens.size())) {
        return std::nullopt;
    }
    // u walks back from the newest spoken token and k from the candidate end. Each round tries one
    // spoken token for one script token, then 2 to 4 spoken for one script token, then one spoken
    // for two script tokens. Neither side may skip a token.
    std::int64_t u = static_cast<std::int64_t>(history.size()) - 1;
    std::int64_t k = e;
    ContiguousMatch match;
    match.endTokenIndex = e;
    double simSum = 0;
    while (k >= 0 && u >= 0 && match.runLength < maxRunLength) {
        const ScriptToken& script = tokens[static_cast<std::size_t>(k)];
        // The floor equals the acceptance limit below. Results under the floor may come back as 0,
        // so a floor above the limit would lose valid matches.
        const double sim =
            similarity(history[static_cast<std::size_t>(u)], historyLengths[static_cast<std::size_t>(u)],
                       script, tokenLengths_[static_cast<std::size_t>(k)], false, 0.72);
        if (sim >= 0.72) {
            // Salience weights the score but not the mean. Similarities 1.0 and 0.8 on saliences
            // 1.0 and 0.5 give rawScore 1.4, totalSalience 1.5 and meanSim 0.9.
            match.rawScore += sim * script.salience;
            match.totalSalience += script.salience;
            simSum += sim;
            match.runLength += 1;
            --u;
            --k;
            continue;
        }
        bool merged = false;
        // The u + 1 bound keeps the span inside the history: u = 1 allows only s = 2, and u = 0
        // none. The shortest span that matches wins.
        for (std::int64_t s = 2; s <= std::min(u + 1, maxMergedSpan); ++s) {
            std::optional<MergedSpan>& slot =
                spans[static_cast<std::size_t>(u * (maxMergedSpan - 1) + (s - 2))];
            // A span depends on the history alone, so one built for one candidate end serves the
            // others too. The cache must therefore never be shared between different histories.
            if (!slot) {
                slot.emplace(
                    history.subspan(static_cast<std::size_t>(u - s + 1), static_cast<std::size_t>(s)),
                    &mergedCodes_);
            }
            if (const std::optional<double> m =
                    mergedSimilarity(*slot, script, tokenLengths_[static_cast<std::size_t>(k)])) {
                // The 0.04 deduction ranks a merged reading just below a direct one: similarity
                // 0.9 on salience 1.0 scores 0.86. The mean similarity is not reduced.
                match.rawScore += *m * script.salience - 0.04;
                match.totalSalience += script.salience;
                simSum += *m;
                match.runLength += 1;
                u -= s;
                --k;
                merged = true;
                break;
            }
        }
        if (merged) {
            continue;
        }
        if (k >= 1) {
            const std::optional<double> q =
                compoundSimilarity(history[static_cast<std::size_t>(u)],
                                   historyLengths[static_cast<std::size_t>(u)], compoundPairs_.at(k));
            if (q && *q >= 0.8) {
                const double pairSalience =
                    tokens[static_cast<std::size_t>(k - 1)].salience + script.salience;
                match.rawScore += pairSalience * *q - 0.04;
                match.totalSalience += pairSalience;
                // The pair counts as two script tokens, so its similarity is added twice to keep
                // meanSim an average per script token. A direct 1.0 followed by a pair at 0.9
                // gives 2.8 / 3, about 0.93.
                simSum += 2 * *q;
                match.runLength += 2;
                --u;
                k -= 2;
                continue;
            }
        }
        // The first token that fits in none of the three ways ends the run; what has matched so
        // far still counts.
        break;
    }
    if (match.runLength == 0) {
        return std::nullopt;
    }
    match.meanSim = simSum / static_cast<double>(match.runLength);
    return match;
}

// With the anchor at 50, a score of 4.0 ending at 45 goes before 4.0005 ending at 60: the scores
// tie within the tolerance and 45 is nearer. At equal distance neither precedes the other.
bool ScriptAligner::recoveryCandidatePrecedes(const ContiguousMatch& a,
                                              const ContiguousMatch& b) const noexcept {
    // One difference decides all three cases (a ahead, b ahead, within the tolerance), so exactly
    // one of them holds; b.rawScore + scoreTolerance could round onto a.rawScore.
    const double difference = a.rawScore - b.rawScore;
    if (difference > scoreTolerance) {
        return true;
    }
    if (std::abs(difference) <= scoreTolerance) {
        return std::abs(a.endTokenIndex - anchorTokenIndex_) < std::abs(b.endTokenIndex - anchorTokenIndex_);
    }
    return false;
}

// Scores 1.0000, 1.0008 and 1.0016 show the problem: each neighbouring pair ties, yet the last
// clearly beats the first.
void ScriptAligner::sortRecoveryCandidates(std::vector<ContiguousMatch>& candidates) const {
    // Not a strict weak order (the tolerance is not transitive), so never std::sort.
    stableMergeSort(candidates, [this](const ContiguousMatch& a, const ContiguousMatch& b) {
        return recoveryCandidatePrecedes(a, b);
    });
}

// Only the front candidate after sorting can be returned. If it fails a test, the result is empty
// and no weaker candidate takes its place.
std::optional<ScriptAligner::ContiguousMatch>
ScriptAligner::chooseRecoveryCandidate(std::vector<ContiguousMatch> candidates, bool tier2) const {
    if (candidates.empty()) {
        return std::nullopt;
    }
    sortRecoveryCandidates(candidates);
    const ContiguousMatch& best = candidates.front();
    if (tier2) {
        // Two words need more salience to move the speaker forward than back: a pair totalling 1.6
        // is accepted behind the anchor but not ahead of it. Three or more words need no minimum.
        const double salienceNeeded = best.endTokenIndex > anchorTokenIndex_ ? 1.8 : 1.5;
        const bool longEnough =
            best.runLength >= 3 || (best.runLength == 2 && best.totalSalience >= salienceNeeded);
        if (best.meanSim < 0.82 || !longEnough) {
            return std::nullopt;
        }
    }
    // Ends within two tokens of the best count as the same place and are passed over, the best
    // itself included. The first one farther away decides. With the best at 100 scoring 4.0, a
    // rival at 140 scoring 3.7 leaves a lead of 0.3, under 0.45, so the place is ambiguous and
    // nothing is returned.
    for (const ContiguousMatch& other : candidates) {
        if (std::abs(other.endTokenIndex - best.endTokenIndex) > 2) {
            if (best.rawScore - other.rawScore >= 0.45) {
                return best;
            }
            return std::nullopt;
        }
    }
    return best;
}

std::optional<ScriptAligner::ContiguousMatch> ScriptAligner::evaluateTier2Recovery() const {
    const auto tokenCount = static_cast<std::int64_t>(index_.tokens.size());
    if (spokenHistory_.size() < 2 || tokenCount == 0) {
        return std::nullopt;
    }
    const std::int64_t anchor = anchorTokenIndex_;
    // With the anchor at 100 the candidate ends run from 75 to 145, cut at the script's edges. The
    // run itself may reach back before the first end.
    const std::int64_t first = std::max<std::int64_t>(anchor - 25, 0);
    const std::int64_t last = std::min(anchor + 45, tokenCount - 1);
    const std::vector<SpokenToken> history = nonFillerHistory();
    const std::vector<std::size_t> historyLengths = lengthsOf(history);
    std::vector<std::optional<MergedSpan>> spans(history.size() * (maxMergedSpan - 1));
    std::vector<ContiguousMatch> candidates;
    for (std::int64_t e = first; e <= last; ++e) {
        if (e == anchor) {
            continue;
        }
        const std::optional<ContiguousMatch> match =
            matchContiguousSuffix(e, maxRun, history, historyLengths, spans);
        // Single-word runs are dropped before the choice, so they cannot make a longer match look
        // ambiguous either.
        if (match && match->runLength >= 2 && match->meanSim >= 0.72) {
            candidates.push_back(*match);
        }
    }
    return chooseRecoveryCandidate(std::move(candidates), true);
}

std::optional<ScriptAligner::ContiguousMatch> ScriptAligner::attemptTier3GlobalReacquisition() const {
    const auto tokenCount = static_cast<std::int64_t>(index_.tokens.size());
    if (spokenHistory_.size() < 3 || tokenCount == 0) {
        return std::nullopt;
    }
    const std::vector<SpokenToken> history = nonFillerHistory();
    // The earlier size test counts fillers too, so the filtered history is checked again before
    // its last three tokens are read.
    if (history.size() < 3) {
        return std::nullopt;
    }
    const SpokenToken& x = history[history.size() - 3];
    const SpokenToken& y = history[history.size() - 2];
    const SpokenToken& z = history[history.size() - 1];

    const std::int64_t anchor = anchorTokenIndex_;
    // With the anchor at 500 the ends normally span 460 to 800; from ten misses on, the whole
    // script is open.
    const bool wholeScript = consecutiveMisses_ >= 10;
    const std::int64_t first = wholeScript ? 0 : std::max<std::int64_t>(anchor - 40, 0);
    const std::int64_t last = wholeScript ? tokenCount - 1 : std::min(anchor + 300, tokenCount - 1);

    std::vector<std::int64_t> seeds;
    // Turns each position i of a word pair into the end where z should fall. The offset is 1 for
    // the pair y z and 2 for x y: x at 40 and y at 41 give end 42. Ends past the script are
    // dropped by the range test.
    auto collect = [&](const std::unordered_map<std::string, std::vector<std::int64_t>>& bigrams,
                       const std::string& key, std::int64_t offset) {
        const auto found = bigrams.find(key);
        if (found == bigrams.end()) {
            return;
        }
        for (std::int64_t i : found->second) {
            const std::int64_t end = i + offset;
            if (end >= first && end <= last) {
                seeds.push_back(end);
            }
        }
    };
    collect(index_.bigramIndex, y.normalized + " " + z.normalized, 1);
    collect(index_.bigramIndex, x.normalized + " " + y.normalized, 2);
    // A word without a sound code takes no part in phonetic seeding, as the key would hold only
    // half a pair.
    if (!y.metaphonePrimary.empty() && !z.metaphonePrimary.empty()) {
        collect(phoneticBigramIndex_, y.metaphonePrimary + " " + z.metaphonePrimary, 1);
    }
    if (!x.metaphonePrimary.empty() && !y.metaphonePrimary.empty()) {
        collect(phoneticBigramIndex_, x.metaphonePrimary + " " + y.metaphonePrimary, 2);
    }
    // The seed set is visited in ascending end order.
    std::sort(seeds.begin(), seeds.end());
    // Several keys can lead to the same end, and unique removes only neighbouring duplicates, so
    // it relies on the sort before it.
    seeds.erase(std::unique(seeds.begin(), seeds.end()), seeds.end());

    const std::vector<std::size_t> historyLengths = lengthsOf(history);
    std::vector<std::optional<MergedSpan>> spans(history.size() * (maxMergedSpan - 1));
    std::vector<ContiguousMatch> candidates;
    for (std::int64_t seed : seeds) {
        const std::optional<ContiguousMatch> match =
            matchContiguousSuffix(seed, maxRun, history, historyLengths, spans);
        // These limits must be applied here, because the chooser runs its own length and
        // similarity tests only for tier 2. Three matched words with salience 0.7 each total 2.1
        // and are rejected.
        if (match && match->runLength >= 3 && match->totalSalience >= 2.2 && match->meanSim >= 0.82) {
            candidates.push_back(*match);
        }
    }
    return chooseRecoveryCandidate(std::move(candidates), false);
}

} // namespace morvane
