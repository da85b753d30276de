// The aligner's object, its state machine and the tier ladder. The matchers live in
// ScriptAlignerTier1.cpp and ScriptAlignerRecovery.cpp, word similarity in
// ScriptAlignerSimilarity.cpp.

#include "MorvaneCore/Alignment/ScriptAligner.h"

#include "MorvaneCore/Alignment/DoubleMetaphone.h"
#include "MorvaneCore/Alignment/TextNormalizer.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace morvane {

namespace {

// In words per second, the range every speaking rate is clamped to: 72 to 270 words per minute.
constexpr double minimumWPS = 1.2;
constexpr double maximumWPS = 4.5;
// How far ahead of the anchor word the volatile position may run, in display words.
constexpr std::int64_t lookAheadWords = 8;

// A clamp into an empty range (hi < lo) gives lo; unlike std::clamp it is defined there.
std::int64_t clampInto(std::int64_t value, std::int64_t lo, std::int64_t hi) noexcept {
    return std::max(lo, std::min(value, hi));
}

double clampInto(double value, double lo, double hi) noexcept {
    return std::max(lo, std::min(value, hi));
}

// Two spoken tokens that every matcher treats alike.
bool sameWord(const ScriptAligner::SpokenToken& a, const ScriptAligner::SpokenToken& b) {
    // `isFinal` is left out on purpose: a word that merely becomes final keeps its memo.
    return a.normalized == b.normalized && a.aliases == b.aliases &&
           a.metaphonePrimary == b.metaphonePrimary && a.metaphoneSecondary == b.metaphoneSecondary &&
           a.isFiller == b.isFiller;
}

} // namespace

// `compoundPairs_` is built from `index_.tokens`, because the parameter has been moved from by
// then. This needs `index_` to be declared before `compoundPairs_` in the class, as members are
// initialized in declaration order.
ScriptAligner::ScriptAligner(ScriptIndex index, std::int64_t initialWordIndex, double baselineWPM)
    : index_(std::move(index)),
      compoundPairs_(index_.tokens, 1, static_cast<std::int64_t>(index_.tokens.size()) - 1) {
    const std::int64_t w = clampInto(initialWordIndex, 0, lastWord());
    // 150 words per minute give 2.5 words per second; 60 would give 1.0 and is raised to 1.2.
    ewmaWPS_ = clampInto(baselineWPM / 60.0, minimumWPS, maximumWPS);
    anchorTokenIndex_ = index_.tokenIndex(w);
    utterancePeakVolatileWordIndex_ = w;
    lastTier1DisplayWordIndex_ = w;
    snapshot_ = AlignmentSnapshot{w, w, AlignmentState::idle, ewmaWPS_, 0, 0};

    const std::vector<ScriptToken>& tokens = index_.tokens;
    tokenLengths_ = lengthsOf(tokens);
    // Maps each pair of neighbouring primary codes to the positions where it starts, in ascending
    // order. The space between the codes keeps "A", "BC" apart from "AB", "C". Writing the bound
    // as `i + 1` avoids an unsigned underflow for a script without tokens.
    for (std::size_t i = 0; i + 1 < tokens.size(); ++i) {
        const std::string& first = tokens[i].metaphonePrimary;
        const std::string& second = tokens[i + 1].metaphonePrimary;
        if (!first.empty() && !second.empty()) {
            std::string bigram = first;
            bigram += ' ';
            bigram += second;
            phoneticBigramIndex_[bigram].push_back(static_cast<std::int64_t>(i));
        }
    }
}

AlignmentSnapshot ScriptAligner::snapshot() const {
    std::lock_guard guard(lock_);
    return snapshot_;
}

// Gives 0 for an empty script, so that clamps to this bound keep a valid range.
std::int64_t ScriptAligner::lastWord() const noexcept {
    return std::max<std::int64_t>(index_.parsed.spokenWordCount - 1, 0);
}

// Token indices and display word indices count different things, since a word of symbols yields no
// token. Out-of-range token indices are clamped.
std::int64_t ScriptAligner::displayWordOfToken(std::int64_t tokenIndex) const noexcept {
    const auto count = static_cast<std::int64_t>(index_.tokens.size());
    if (count == 0) {
        return 0;
    }
    return index_.tokens[static_cast<std::size_t>(clampInto(tokenIndex, 0, count - 1))].displayWordIndex;
}

std::int64_t ScriptAligner::anchorWord() const noexcept {
    return displayWordOfToken(anchorTokenIndex_);
}

std::int64_t ScriptAligner::longestCommonPrefixCount(const std::vector<SpokenToken>& a,
                                                     const std::vector<SpokenToken>& b) noexcept {
    const std::size_t limit = std::min(a.size(), b.size());
    std::size_t k = 0;
    while (k < limit && a[k].normalized == b[k].normalized) {
        ++k;
    }
    return static_cast<std::int64_t>(k);
}

// Normalizing and phonetic coding are repeated only for words whose text differs from the one
// heard at the same position last time. A word inserted early therefore shifts the later ones and
// usually has them computed again. One recognized word may give several tokens or none.
std::vector<ScriptAligner::SpokenToken>
ScriptAligner::spokenTokens(const std::vector<RecognizedToken>& tokens, bool isFinal,
                            std::vector<HeardWord>& heard) {
    std::vector<HeardWord> now;
    now.reserve(tokens.size());
    std::vector<SpokenToken> spoken;
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        const RecognizedToken& recognized = tokens[i];
        if (i < heard.size() && heard[i].text == recognized.text) {
            now.push_back(std::move(heard[i]));
        } else {
            // The entry is stored even if it ends up without tokens, which keeps the positions in
            // `heard` in step with those in `tokens`.
            HeardWord word{recognized.text, {}};
            for (NormalizedToken& normalized : TextNormalizer::normalizeSpoken(recognized.text)) {
                // The code must be computed before the normalized text is moved into the token.
                DoubleMetaphone::Code code = DoubleMetaphone::encode(normalized.normalized, 6);
                word.tokens.push_back(SpokenToken{std::move(normalized.normalized),
                                                  std::move(normalized.aliases), std::move(code.primary),
                                                  std::move(code.secondary), false, normalized.isFiller});
            }
            now.push_back(std::move(word));
        }
        for (const SpokenToken& token : now.back().tokens) {
            spoken.push_back(token);
            // Finality is set on the copy, not in the cache, because it can change between results
            // while the text stays the same.
            spoken.back().isFinal = isFinal || recognized.isFinal;
        }
    }
    heard = std::move(now);
    return spoken;
}

// Each result holds the whole utterance so far. Tokens that count as stable are run once through
// processFinalizedToken, which may move the anchor; the rest only suggest a volatile position
// ahead of it. An empty script or an empty result returns the snapshot unchanged.
AlignmentSnapshot ScriptAligner::processUpdate(const UUID& utteranceID,
                                               const std::vector<RecognizedToken>& tokens, bool isFinal,
                                               double timestamp) {
    std::lock_guard guard(lock_);
    if (index_.tokens.empty() || tokens.empty()) {
        return snapshot_;
    }
    // A new utterance starts counting from zero, while the anchor and the spoken history carry on.
    // `heard_` need not be cleared, as its entries are checked by text before reuse.
    if (!currentUtteranceID_ || *currentUtteranceID_ != utteranceID) {
        currentUtteranceID_ = utteranceID;
        lastUtteranceTokens_.clear();
        tailMemos_.clear();
        utteranceCommittedCount_ = 0;
        utterancePeakVolatileWordIndex_ = snapshot_.committedWordIndex;
    }
    std::vector<SpokenToken> spoken = spokenTokens(tokens, isFinal, heard_);
    if (spoken.empty()) {
        return snapshot_;
    }

    // Memos stay with the positions whose word is unchanged since the previous result.
    tailMemos_.resize(std::min(tailMemos_.size(), lastUtteranceTokens_.size()));
    for (std::size_t p = 0; p < tailMemos_.size(); ++p) {
        // The first changed word ends the reuse: its memo and those behind it are dropped, even if
        // later words match again.
        if (p >= spoken.size() || !sameWord(spoken[p], lastUtteranceTokens_[p])) {
            tailMemos_.resize(p);
            break;
        }
    }
    tailMemos_.resize(spoken.size(), RowMemo{0, {}, false});

    const auto d = static_cast<std::int64_t>(spoken.size());
    // The count can exceed the length when a partial has become shorter, hence the cap.
    const std::int64_t c = std::min(utteranceCommittedCount_, d);
    const std::int64_t l = longestCommonPrefixCount(lastUtteranceTokens_, spoken);
    std::int64_t n = d;
    if (!isFinal) {
        std::int64_t leadingFinal = 0;
        while (leadingFinal < d && spoken[static_cast<std::size_t>(leadingFinal)].isFinal) {
            ++leadingFinal;
        }
        // A token is stable if it repeats the previous result and is not among the last two, if it
        // belongs to a leading run of final words, or if it was processed before. With four words
        // unchanged and a fifth added, d is 5, l is 4 and n is 3. `c` is at least 0, so a one-word
        // partial, where d - 2 is -1, does not make n negative.
        n = std::max({std::min(l, d - 2), leadingFinal, c});
    }
    for (std::int64_t k = c; k < n; ++k) {
        // The token's similarities carry over into the history; its merged spans do not.
        carriedMemo_ = std::exchange(tailMemos_[static_cast<std::size_t>(k)], RowMemo{0, {}, false});
        carriedMemo_.spansFixed = true;
        for (CellMemo& cell : carriedMemo_.cells) {
            cell.mergedKnown = {};
        }
        // The memo travels to the callee in `carriedMemo_`, which must be filled before each call.
        processFinalizedToken(spoken[static_cast<std::size_t>(k)], timestamp);
    }

    // Read after the loop, since the tokens just processed may have moved the anchor and changed
    // the state.
    const std::int64_t w = anchorWord();
    const AlignmentState state = snapshot_.state;
    std::int64_t volatileWord = w;
    if (n < d && state != AlignmentState::offScriptHold && state != AlignmentState::completed) {
        const std::optional<std::int64_t> reached =
            evaluateVolatileTail(std::span<const SpokenToken>(spoken).subspan(static_cast<std::size_t>(n)),
                                 std::span<RowMemo>(tailMemos_).subspan(static_cast<std::size_t>(n)));
        if (reached) {
            // Keeps the position at or after the anchor, at most eight words ahead and within the
            // script. With the anchor at 10 and a match reaching 25, a long script gives 18.
            const std::int64_t placed = std::min({std::max(*reached, w), w + lookAheadWords, lastWord()});
            // Reaching just the anchor word is news only while nothing has matched since the start
            // or the last jump; later it shows no progress.
            if (placed > w || (placed == w && !hasMatchedSinceAnchor_)) {
                // Keeping the maximum stops the volatile position from stepping back when a later
                // partial matches less far.
                utterancePeakVolatileWordIndex_ = std::max(utterancePeakVolatileWordIndex_, placed);
                if (state == AlignmentState::idle || state == AlignmentState::pausedSilence) {
                    snapshot_.state = AlignmentState::tracking;
                }
                snapshot_.confidence = std::max(snapshot_.confidence, 0.85);
                snapshot_.lastMatchTime = std::max(snapshot_.lastMatchTime, timestamp);
            }
        }
        // The peak may stem from an earlier result and lie behind an anchor that has since moved,
        // so it is clamped again.
        volatileWord = clampInto(utterancePeakVolatileWordIndex_, w, w + lookAheadWords);
    } else {
        utterancePeakVolatileWordIndex_ = w;
    }

    // A partial that only drops words from the end of the previous one keeps the count, so that
    // the words it dropped are not processed a second time when they come back.
    const bool pureTruncation =
        !isFinal && l == d && d < static_cast<std::int64_t>(lastUtteranceTokens_.size());
    // Suppose four of six tokens are processed and a partial brings only the first three: c and n
    // are 3, but the count stays 4. When the words return, processing resumes after the fourth.
    utteranceCommittedCount_ = pureTruncation ? std::max(n, utteranceCommittedCount_) : n;
    lastUtteranceTokens_ = std::move(spoken);

    snapshot_.committedWordIndex = w;
    snapshot_.volatileWordIndex = volatileWord;
    snapshot_.estimatedWPS = ewmaWPS_;
    return snapshot_;
}

// Matches the unstable words with some context from the history and returns the display word they
// reach. It works on a local copy of the tokens and commits nothing itself; absent means no match,
// or one that ends behind the anchor.
std::optional<std::int64_t> ScriptAligner::evaluateVolatileTail(std::span<const SpokenToken> tail,
                                                                std::span<RowMemo> tailMemos) {
    if (tail.empty()) {
        return std::nullopt;
    }
    std::vector<SpokenToken> history;
    const std::size_t kept = std::min<std::size_t>(4, spokenHistory_.size());
    history.reserve(kept + tail.size());
    history.insert(history.end(), spokenHistory_.end() - static_cast<std::ptrdiff_t>(kept),
                   spokenHistory_.end());
    history.insert(history.end(), tail.begin(), tail.end());
    std::vector<RowMemo*> memos;
    memos.reserve(history.size());
    // Relies on `historyMemos_` being exactly as long as `spokenHistory_`; otherwise memos would
    // be paired with the wrong tokens.
    for (std::size_t j = historyMemos_.size() - kept; j < historyMemos_.size(); ++j) {
        memos.push_back(&historyMemos_[j]);
    }
    for (std::size_t j = 0; j < tail.size(); ++j) {
        memos.push_back(j < tailMemos.size() ? &tailMemos[j] : nullptr);
    }
    std::span<const SpokenToken> window(history);
    std::span<RowMemo* const> windowMemos(memos);
    // Only the last eight tokens are matched. Four from the history and a tail of six make ten, so
    // the two oldest history tokens fall out. Tokens and memos must be cut by the same amount.
    if (window.size() > 8) {
        window = window.subspan(window.size() - 8);
        windowMemos = windowMemos.subspan(windowMemos.size() - 8);
    }
    const std::optional<Tier1Candidate> candidate = evaluateTier1(window, true, windowMemos);
    if (!candidate) {
        return std::nullopt;
    }
    const std::int64_t anchor = anchorWord();
    if (candidate->isZeroDeltaHold) {
        return anchor;
    }
    const std::int64_t end = displayWordOfToken(candidate->endTokenIndex);
    if (end < anchor) {
        return std::nullopt;
    }
    return std::min(end, anchor + lookAheadWords);
}

// Adds one stable token to the history and climbs the tiers until one gives a match. Later tiers
// are reached only after repeated misses, and the off-script hold is the outcome when the last one
// fails too.
void ScriptAligner::processFinalizedToken(const SpokenToken& token, double timestamp) {
    spokenHistory_.push_back(token);
    // Brings the memos to the length the history had before this token, so that the next line
    // restores one memo per token.
    historyMemos_.resize(spokenHistory_.size() - 1);
    historyMemos_.push_back(std::exchange(carriedMemo_, RowMemo{}));
    // Both lists lose the same number of oldest entries. This has to happen before pointers to the
    // memos are collected below, as erasing moves the elements.
    if (static_cast<std::int64_t>(spokenHistory_.size()) > maxHistoryCount) {
        spokenHistory_.erase(spokenHistory_.begin(), spokenHistory_.end() - maxHistoryCount);
        historyMemos_.erase(historyMemos_.begin(), historyMemos_.end() - maxHistoryCount);
    }

    // While off script, each further token goes straight to the global search. A match leaves the
    // hold, because commitMatch sets a new state.
    if (snapshot_.state == AlignmentState::offScriptHold) {
        ++consecutiveMisses_;
        if (const std::optional<ContiguousMatch> match = attemptTier3GlobalReacquisition()) {
            commitMatch(match->endTokenIndex, match->meanSim, timestamp, false);
        }
        return;
    }

    std::vector<RowMemo*> memos;
    memos.reserve(historyMemos_.size());
    for (RowMemo& memo : historyMemos_) {
        memos.push_back(&memo);
    }
    if (const std::optional<Tier1Candidate> candidate = evaluateTier1(spokenHistory_, false, memos)) {
        if (!candidate->isZeroDeltaHold) {
            consecutiveZeroDeltaHits_ = 0;
            commitMatch(candidate->endTokenIndex, candidate->meanSim, timestamp, true);
            return;
        }
        // A hold matches without moving the anchor. The first two clear the misses and refresh
        // confidence and time; idle becomes tracking, other states stay. A miss between two holds
        // does not clear this counter.
        ++consecutiveZeroDeltaHits_;
        if (consecutiveZeroDeltaHits_ <= 2) {
            consecutiveMisses_ = 0;
            const std::int64_t anchor = anchorWord();
            const AlignmentState state = snapshot_.state;
            snapshot_ = AlignmentSnapshot{anchor,
                                          anchor,
                                          state == AlignmentState::idle || state == AlignmentState::tracking
                                              ? AlignmentState::tracking
                                              : state,
                                          ewmaWPS_,
                                          candidate->meanSim,
                                          timestamp};
            return;
        }
        // The third hold in a row counts as no result.
    }

    // A filler word may take part in a match above, but without one it does not count as a miss.
    if (token.isFiller) {
        return;
    }
    ++consecutiveMisses_;
    // The first miss is let pass, the second and third try Tier 2, and the fourth tries Tier 2 and
    // then Tier 3 before the aligner goes into the hold.
    if (consecutiveMisses_ < 2) {
        return;
    }
    if (const std::optional<ContiguousMatch> match = evaluateTier2Recovery()) {
        commitMatch(match->endTokenIndex, match->meanSim, timestamp, false);
        return;
    }
    if (consecutiveMisses_ < 4) {
        return;
    }
    if (const std::optional<ContiguousMatch> match = attemptTier3GlobalReacquisition()) {
        commitMatch(match->endTokenIndex, match->meanSim, timestamp, false);
        return;
    }
    const std::int64_t anchor = anchorWord();
    utterancePeakVolatileWordIndex_ = anchor;
    // The time of the last real match is kept and the confidence drops to 0.
    snapshot_ = AlignmentSnapshot{anchor,   anchor, AlignmentState::offScriptHold,
                                  ewmaWPS_, 0,      snapshot_.lastMatchTime};
}

// Moves the anchor, forwards or backwards, and resets the counters of misses and holds. The script
// must have at least one token, which processUpdate ensures before any token is processed. Only
// Tier 1 matches update the speaking rate.
void ScriptAligner::commitMatch(std::int64_t newTokenIndex, double confidence, double timestamp,
                                bool updateSpeakingRate) {
    const std::int64_t before = anchorWord();
    anchorTokenIndex_ = clampInto(newTokenIndex, 0, static_cast<std::int64_t>(index_.tokens.size()) - 1);
    const std::int64_t d = anchorWord();

    if (updateSpeakingRate) {
        if (hasMatchedSinceAnchor_) {
            const std::int64_t dh = d - lastTier1DisplayWordIndex_;
            const double dt = timestamp - lastTier1MatchTime_;
            // Samples need forward progress and a gap of 0.12 to 3 seconds, so bursts and pauses
            // do not distort the rate. Two words in 0.5 seconds give 4.0; a rate of 2.5 then
            // becomes 0.75 * 2.5 + 0.25 * 4.0 = 2.875.
            if (dh > 0 && lastTier1MatchTime_ > 0 && dt >= 0.12 && dt <= 3.0) {
                const double sample = clampInto(static_cast<double>(dh) / dt, minimumWPS, maximumWPS);
                ewmaWPS_ = clampInto(0.75 * ewmaWPS_ + 0.25 * sample, minimumWPS, maximumWPS);
            }
        }
        lastTier1MatchTime_ = timestamp;
        lastTier1DisplayWordIndex_ = d;
    } else if (d != before || !hasMatchedSinceAnchor_) {
        // A recovery restarts the measurement at the new word, so that the next Tier 1 match does
        // not count the jump as words spoken.
        lastTier1MatchTime_ = timestamp;
        lastTier1DisplayWordIndex_ = d;
    }

    // Must be set after the rate update, which has to see whether an earlier match exists to
    // measure from.
    hasMatchedSinceAnchor_ = true;
    consecutiveMisses_ = 0;
    consecutiveZeroDeltaHits_ = 0;
    utterancePeakVolatileWordIndex_ = d;
    // The end is the last word that yields a token: trailing words of symbols only are never
    // matched, and must not keep the script from completing.
    const bool atEnd = index_.parsed.spokenWordCount > 0 && d >= index_.tokens.back().displayWordIndex;
    // Completed is not a final state: a later match on an earlier word brings back tracking.
    snapshot_ = AlignmentSnapshot{d,
                                  d,
                                  atEnd ? AlignmentState::completed : AlignmentState::tracking,
                                  ewmaWPS_,
                                  clampInto(confidence, 0.0, 1.0),
                                  timestamp};
}

void ScriptAligner::setVoiceActivity(bool isSpeaking, double /*timestamp*/) {
    std::lock_guard guard(lock_);
    const AlignmentState state = snapshot_.state;
    // Voice activity only switches between tracking and paused; idle, off-script and completed
    // states ignore it. The volatile position falls back to the committed word on either switch.
    if ((!isSpeaking && state == AlignmentState::tracking) ||
        (isSpeaking && state == AlignmentState::pausedSilence)) {
        snapshot_.state = isSpeaking ? AlignmentState::tracking : AlignmentState::pausedSilence;
        snapshot_.volatileWordIndex = snapshot_.committedWordIndex;
        snapshot_.estimatedWPS = ewmaWPS_;
    }
}

void ScriptAligner::reanchor(std::int64_t toDisplayWordIndex, double timestamp) {
    std::lock_guard guard(lock_);
    reanchorLocked(toDisplayWordIndex, timestamp);
}

void ScriptAligner::reset(std::int64_t toDisplayWordIndex) {
    std::lock_guard guard(lock_);
    reanchorLocked(toDisplayWordIndex, 0);
}

// The caller must hold `lock_`. The speaking rate survives the jump, while history, counters and
// the match baseline start afresh.
void ScriptAligner::reanchorLocked(std::int64_t toDisplayWordIndex, double timestamp) {
    const std::int64_t w = clampInto(toDisplayWordIndex, 0, lastWord());
    anchorTokenIndex_ = index_.tokenIndex(w);
    // Words spoken before the jump must not support a match at the new place. Both lists are
    // cleared together to stay equally long.
    spokenHistory_.clear();
    historyMemos_.clear();
    // The utterance in progress stays current and everything it has delivered counts as
    // processed: its next cumulative result must not replay the words spoken before the jump.
    utteranceCommittedCount_ = static_cast<std::int64_t>(lastUtteranceTokens_.size());
    consecutiveMisses_ = 0;
    consecutiveZeroDeltaHits_ = 0;
    hasMatchedSinceAnchor_ = false;
    utterancePeakVolatileWordIndex_ = w;
    lastTier1DisplayWordIndex_ = w;
    lastTier1MatchTime_ = timestamp;
    snapshot_ = AlignmentSnapshot{w, w, AlignmentState::idle, ewmaWPS_, 1.0, timestamp};
}

} // namespace morvane
