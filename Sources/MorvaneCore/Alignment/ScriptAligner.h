#pragma once

#include "MorvaneCore/Alignment/AlignmentSnapshot.h"
#include "MorvaneCore/Alignment/RecognizedToken.h"
#include "MorvaneCore/Alignment/ScriptIndex.h"
#include "MorvaneCore/Alignment/ScriptToken.h"
#include "MorvaneCore/Platform/UUID.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace morvane {

// Follows a speaker through one script. The host feeds it every partial and final result of its
// speech recognizer, tells it when voice activity starts and stops, re-anchors it when the user
// jumps, and reads back where the speaker is as an AlignmentSnapshot.
//
// Matching works in token space (anchorTokenIndex, the windows of the three tiers) and reports in
// display words. Tier 1 aligns the last few spoken tokens against a small window around the
// anchor; after two misses in a row tier 2 looks for the latest words as a contiguous run in a
// wider window; after four, tier 3 searches far ahead (the whole script after ten), seeded by
// word and sound bigrams.
//
// Thread safety: every public member may be called from any thread at any time; one lock guards
// all mutable state, and snapshot() takes it too, so it always returns a value published whole
// by one update.
class ScriptAligner {
public:
    // One normalized recognized word. Equality over all fields.
    struct SpokenToken {
        std::string normalized;
        std::vector<std::string> aliases;
        std::string metaphonePrimary;
        std::optional<std::string> metaphoneSecondary;
        bool isFinal = false;
        bool isFiller = false;

        friend bool operator==(const SpokenToken&, const SpokenToken&) = default;
    };

    // Starts idle at `initialWordIndex` (clamped into the script) with the speaking rate
    // baselineWPM / 60 words per second, clamped to 1.2 ... 4.5.
    ScriptAligner(ScriptIndex index, std::int64_t initialWordIndex, double baselineWPM);

    ScriptAligner(const ScriptAligner&) = delete;
    ScriptAligner& operator=(const ScriptAligner&) = delete;

    // Takes one recognizer result: the cumulative words of utterance `utteranceID` so far (all of
    // them final when `isFinal`), at `timestamp` seconds of the recognizer's clock. Words already
    // processed in this utterance are never processed again.
    AlignmentSnapshot processUpdate(const UUID& utteranceID, const std::vector<RecognizedToken>& tokens,
                                    bool isFinal, double timestamp);
    void setVoiceActivity(bool isSpeaking, double timestamp);
    // Places the speaker on display word `toDisplayWordIndex` (clamped into the script), idle.
    // The current utterance stays current: the words it has delivered so far count as processed.
    void reanchor(std::int64_t toDisplayWordIndex, double timestamp);
    void reset(std::int64_t toDisplayWordIndex);

    AlignmentSnapshot snapshot() const;
    const ScriptIndex& index() const noexcept { return index_; }

    // How alike a spoken word and a script token are, 0 ... 1. With `isVolatileTail` a spoken
    // prefix of more than 3 characters counts as a word still being spoken.
    static double tokenSimilarity(const SpokenToken& spoken, const ScriptToken& script, bool isVolatileTail);
    // One spoken word against two adjacent script tokens said as one ("notebook" for "note book").
    static std::optional<double> compoundScriptToSpokenSimilarity(const SpokenToken& spoken,
                                                                  const ScriptToken& firstScript,
                                                                  const ScriptToken& secondScript);
    // Optimal-string-alignment distance over characters: insertions, deletions, substitutions and
    // adjacent transpositions cost 1 each, no substring edited twice.
    static std::int64_t damerauLevenshtein(std::string_view a, std::string_view b);

private:
    friend struct ScriptAlignerTestAccess;

    // One cell of the tier-1 table: the newest spoken token of its row matched at its column.
    struct DPCell {
        double score = -std::numeric_limits<double>::infinity();
        std::int64_t matchedCount = 0;
        std::int64_t consecutiveTrailing = 0;
        double matchedSalience = 0;
        double simSum = 0;
        double weightedSimSum = 0;
        bool lastTokenMatched = false;
        double lastStepSim = 0;
        double lastStepSalience = 0;
        std::int64_t lastStepSpokenSpan = 0;
    };

    struct Tier1Candidate {
        std::int64_t endTokenIndex = 0;
        std::int64_t delta = 0;
        double totalScore = 0;
        std::int64_t matchedCount = 0;
        std::int64_t consecutiveTrailing = 0;
        double matchedSalience = 0;
        double weightedSim = 0;
        double meanSim = 0;
        double lastStepSim = 0;
        double lastStepSalience = 0;
        std::int64_t lastStepSpokenSpan = 0;
        bool isZeroDeltaHold = false;
    };

    struct ContiguousMatch {
        std::int64_t endTokenIndex = 0;
        std::int64_t runLength = 0;
        double totalSalience = 0;
        double meanSim = 0;
        double rawScore = 0;
    };

    // What tier 1 found for one stable spoken token against one script token: the similarity, the
    // merged spans of 2, 3 and 4 tokens ending with it, and the compound of the token pair ending
    // there. History tokens never change, so this is worked out once and kept while the token is
    // in the history.
    struct CellMemo {
        bool simKnown = false;
        double sim = 0;
        std::array<bool, 3> mergedKnown{};
        std::array<std::optional<double>, 3> merged;
        bool compoundKnown = false;
        std::optional<double> compound;
    };
    // The cells of one spoken token, over the token range seen so far. A token of the volatile
    // tail keeps its own similarities and compounds too, but not its merged spans, whose earlier
    // tokens may still change (spansFixed false); once stable its memo moves to the history.
    struct RowMemo {
        std::int64_t first = 0; // the token index of cells[0]
        std::vector<CellMemo> cells;
        bool spansFixed = true;

        CellMemo& at(std::int64_t tokenIndex);
    };

    // Phonetic codes (primary, secondary) of merged spoken forms, by form. Speakers repeat their
    // phrases and successive updates see the same spans, so codes are encoded once per form.
    using MergedCodes = std::unordered_map<std::string, std::pair<std::string, std::optional<std::string>>>;

    // Two to four spoken tokens heard as one word. Its forms depend on the span alone, so a
    // matcher builds it once per call; the merged token's codes are looked up on first use.
    struct MergedSpan {
        std::string joined;           // the normalized forms without separator
        std::string spaced;           // the same with single spaces
        std::size_t joinedLength = 0; // in characters
        std::optional<SpokenToken> merged;
        MergedCodes* codes = nullptr; // where codes are kept; none: encoded each time

        MergedSpan(std::span<const SpokenToken> span, MergedCodes* codes);
        const SpokenToken& mergedToken();
    };

    // Two adjacent script tokens said as one word. It depends on the script alone, so it is built
    // on first use and kept for the aligner's lifetime (see compoundPairs_).
    struct CompoundPair {
        std::string joined;
        std::string spaced;
        std::size_t joinedLength = 0; // in characters
        double salience = 0;
        std::optional<ScriptToken> combined;

        CompoundPair(const ScriptToken& first, const ScriptToken& second);
        const ScriptToken& combinedToken();
    };

    // The compound pairs (k - 1, k) for k in a fixed range, each built on first use.
    class CompoundPairs {
    public:
        CompoundPairs(const std::vector<ScriptToken>& tokens, std::int64_t firstK, std::int64_t lastK);
        CompoundPair& at(std::int64_t k);

    private:
        const std::vector<ScriptToken>& tokens_;
        std::int64_t firstK_;
        std::vector<std::optional<CompoundPair>> pairs_;
    };

    // tokenSimilarity with the character counts of both normalized forms given. A result below
    // `floor` may come back as 0: callers that discard such results skip the distance then.
    static double similarity(const SpokenToken& spoken, std::size_t spokenLength, const ScriptToken& script,
                             std::size_t scriptLength, bool isVolatileTail, double floor);
    // The merged-token and compound similarities, with the character count of the script token's
    // or the spoken token's normalized form given.
    static std::optional<double> mergedSimilarity(MergedSpan& span, const ScriptToken& script,
                                                  std::size_t scriptLength);
    static std::optional<double> compoundSimilarity(const SpokenToken& spoken, std::size_t spokenLength,
                                                    CompoundPair& pair);

    // The character counts of the tokens' normalized forms.
    static std::vector<std::size_t> lengthsOf(std::span<const SpokenToken> tokens);
    static std::vector<std::size_t> lengthsOf(std::span<const ScriptToken> tokens);
    static std::int64_t longestCommonPrefixCount(const std::vector<SpokenToken>& a,
                                                 const std::vector<SpokenToken>& b) noexcept;
    // The words of one recognized text, before their final flags are set.
    struct HeardWord {
        std::string text;
        std::vector<SpokenToken> tokens;
    };
    // The spoken tokens of a result. `heard` holds the previous result's words and is updated to
    // this one's: a cumulative result repeats most words, which are then not normalized again.
    static std::vector<SpokenToken> spokenTokens(const std::vector<RecognizedToken>& tokens, bool isFinal,
                                                 std::vector<HeardWord>& heard);

    // The members below run with lock_ held.
    std::int64_t lastWord() const noexcept;
    std::int64_t anchorWord() const noexcept;
    std::int64_t displayWordOfToken(std::int64_t tokenIndex) const noexcept;
    void reanchorLocked(std::int64_t toDisplayWordIndex, double timestamp);
    void processFinalizedToken(const SpokenToken& token, double timestamp);
    // `tailMemos`, when given, belong to the tokens of `tail` one by one.
    std::optional<std::int64_t> evaluateVolatileTail(std::span<const SpokenToken> tail,
                                                     std::span<RowMemo> tailMemos = {});
    void commitMatch(std::int64_t newTokenIndex, double confidence, double timestamp,
                     bool updateSpeakingRate);
    // `memos`, when given, belong to the leading tokens of `history` (memo j to token j; none where
    // null).
    std::optional<Tier1Candidate> evaluateTier1(std::span<const SpokenToken> history, bool isVolatileLast,
                                                std::span<RowMemo* const> memos = {}) const;
    // Of the accepted ends, in ascending end order: the best move, else the hold, else absent.
    static std::optional<Tier1Candidate> chooseTier1Candidate(std::span<const Tier1Candidate> candidates);
    std::vector<SpokenToken> nonFillerHistory() const;
    std::optional<ContiguousMatch>
    matchContiguousSuffix(std::int64_t endingAtScriptIndex, std::int64_t maxRun,
                          const std::optional<std::vector<SpokenToken>>& sourceHistory) const;
    std::optional<ContiguousMatch> matchContiguousSuffix(std::int64_t endingAtScriptIndex,
                                                         std::int64_t maxRun,
                                                         std::span<const SpokenToken> history,
                                                         std::span<const std::size_t> historyLengths,
                                                         std::vector<std::optional<MergedSpan>>& spans) const;
    std::optional<ContiguousMatch> evaluateTier2Recovery() const;
    std::optional<ContiguousMatch> attemptTier3GlobalReacquisition() const;
    // The candidate order and the ambiguity rule shared by tiers 2 and 3.
    std::optional<ContiguousMatch> chooseRecoveryCandidate(std::vector<ContiguousMatch> candidates,
                                                           bool tier2) const;
    bool recoveryCandidatePrecedes(const ContiguousMatch& a, const ContiguousMatch& b) const noexcept;
    void sortRecoveryCandidates(std::vector<ContiguousMatch>& candidates) const;

    const ScriptIndex index_;
    // The character count of every token's normalized form, by token index.
    std::vector<std::size_t> tokenLengths_;
    mutable std::mutex lock_;
    // Every adjacent token pair, (k - 1, k) at k; filled by the matchers, under the lock.
    mutable CompoundPairs compoundPairs_;
    mutable MergedCodes mergedCodes_;
    AlignmentSnapshot snapshot_;
    std::int64_t consecutiveMisses_ = 0;
    std::int64_t anchorTokenIndex_ = 0;
    std::unordered_map<std::string, std::vector<std::int64_t>> phoneticBigramIndex_;
    std::vector<SpokenToken> spokenHistory_;
    mutable std::vector<RowMemo> historyMemos_; // one per spokenHistory_ entry
    // One per token of the current utterance's last result (lastUtteranceTokens_).
    std::vector<RowMemo> tailMemos_;
    // The memo that processFinalizedToken gives the token it appends to the history.
    RowMemo carriedMemo_;
    static constexpr std::int64_t maxHistoryCount = 12;
    std::optional<UUID> currentUtteranceID_;
    std::vector<SpokenToken> lastUtteranceTokens_;
    std::vector<HeardWord> heard_;
    std::int64_t utteranceCommittedCount_ = 0;
    std::int64_t utterancePeakVolatileWordIndex_ = 0;
    bool hasMatchedSinceAnchor_ = false;
    std::int64_t consecutiveZeroDeltaHits_ = 0;
    double ewmaWPS_ = 0;
    double lastTier1MatchTime_ = 0;
    std::int64_t lastTier1DisplayWordIndex_ = 0;
};

} // namespace morvane
