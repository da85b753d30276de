#pragma once

#include "MorvaneCore/Alignment/ScriptAligner.h"

#include <algorithm>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace morvane {

// Reaches the aligner's private matchers and state so that tests can drive one rule at a time.
// Every call takes the aligner's lock, as the aligner's own updates do.
struct ScriptAlignerTestAccess {
    using SpokenToken = ScriptAligner::SpokenToken;
    using Tier1Candidate = ScriptAligner::Tier1Candidate;
    using ContiguousMatch = ScriptAligner::ContiguousMatch;

    // The spoken tokens of recognized words, as processUpdate makes them.
    static std::vector<SpokenToken> spoken(const std::vector<std::string>& words, bool isFinal = true) {
        std::vector<RecognizedToken> recognized;
        for (const std::string& word : words) {
            recognized.push_back(RecognizedToken{word, isFinal, std::nullopt, std::nullopt, std::nullopt});
        }
        std::vector<ScriptAligner::HeardWord> heard;
        return ScriptAligner::spokenTokens(recognized, isFinal, heard);
    }

    // Moves the anchor and the matched-since-anchor flag, as a commit or a re-anchoring would.
    static void place(ScriptAligner& aligner, std::int64_t anchorTokenIndex, bool hasMatchedSinceAnchor) {
        std::lock_guard guard(aligner.lock_);
        aligner.anchorTokenIndex_ = anchorTokenIndex;
        aligner.hasMatchedSinceAnchor_ = hasMatchedSinceAnchor;
    }
    static void setHistory(ScriptAligner& aligner, std::vector<SpokenToken> history,
                           std::int64_t misses = 0) {
        std::lock_guard guard(aligner.lock_);
        aligner.spokenHistory_ = std::move(history);
        aligner.historyMemos_.assign(aligner.spokenHistory_.size(), {});
        aligner.consecutiveMisses_ = misses;
    }

    static std::optional<Tier1Candidate> tier1(ScriptAligner& aligner,
                                               const std::vector<SpokenToken>& history, bool isVolatileLast) {
        std::lock_guard guard(aligner.lock_);
        return aligner.evaluateTier1(history, isVolatileLast);
    }
    // Tier 1 over the current history with the memos that the aligner's updates have filled.
    static std::optional<Tier1Candidate> tier1WithMemos(ScriptAligner& aligner, bool isVolatileLast) {
        std::lock_guard guard(aligner.lock_);
        std::vector<ScriptAligner::RowMemo*> memos;
        for (ScriptAligner::RowMemo& memo : aligner.historyMemos_) {
            memos.push_back(&memo);
        }
        return aligner.evaluateTier1(aligner.spokenHistory_, isVolatileLast, memos);
    }
    // The volatile position of the current result's tail, with the tail memos its updates have
    // filled or without any memo at all.
    static std::optional<std::int64_t> volatileTail(ScriptAligner& aligner, bool withMemos) {
        std::lock_guard guard(aligner.lock_);
        // A result that only dropped words keeps a count past its own end: it has no tail.
        const auto from = std::min(static_cast<std::size_t>(aligner.utteranceCommittedCount_),
                                   aligner.lastUtteranceTokens_.size());
        const std::span<const SpokenToken> tail = std::span(aligner.lastUtteranceTokens_).subspan(from);
        if (!withMemos) {
            std::vector<ScriptAligner::RowMemo> historyMemos(aligner.historyMemos_.size());
            std::swap(historyMemos, aligner.historyMemos_);
            const std::optional<std::int64_t> found = aligner.evaluateVolatileTail(tail);
            std::swap(historyMemos, aligner.historyMemos_);
            return found;
        }
        return aligner.evaluateVolatileTail(tail, std::span(aligner.tailMemos_).subspan(from));
    }
    // Every result the memos hold, worked out afresh: the number of memo cells that disagree (a
    // memo list out of step with its tokens counts as one). The merged spans of a history token
    // are checked where its earlier tokens are still in the history; those of a volatile word are
    // never read, so they are not checked.
    static std::int64_t staleMemoCells(ScriptAligner& aligner) {
        std::lock_guard guard(aligner.lock_);
        const std::vector<ScriptToken>& tokens = aligner.index_.tokens;
        std::int64_t stale = 0;
        auto check = [&](const ScriptAligner::RowMemo& row, std::span<const SpokenToken> upTo) {
            const SpokenToken& spoken = upTo.back();
            for (std::size_t at = 0; at < row.cells.size(); ++at) {
                const ScriptAligner::CellMemo& cell = row.cells[at];
                const auto t = static_cast<std::size_t>(row.first) + at;
                if (cell.simKnown && cell.sim != ScriptAligner::tokenSimilarity(spoken, tokens[t], false)) {
                    ++stale;
                }
                if (cell.compoundKnown &&
                    (t == 0 || cell.compound != ScriptAligner::compoundScriptToSpokenSimilarity(
                                                    spoken, tokens[t - 1], tokens[t]))) {
                    ++stale;
                }
                for (std::size_t k = 2; row.spansFixed && k <= 4; ++k) {
                    if (cell.mergedKnown[k - 2] && k <= upTo.size() &&
                        cell.merged[k - 2] !=
                            merged(std::vector<SpokenToken>(upTo.end() - k, upTo.end()), tokens[t])) {
                        ++stale;
                    }
                }
            }
        };
        const std::vector<SpokenToken>& history = aligner.spokenHistory_;
        stale += aligner.historyMemos_.size() != history.size() ? 1 : 0;
        for (std::size_t j = 0; j < std::min(history.size(), aligner.historyMemos_.size()); ++j) {
            check(aligner.historyMemos_[j], std::span(history).first(j + 1));
        }
        const std::vector<SpokenToken>& utterance = aligner.lastUtteranceTokens_;
        stale += aligner.tailMemos_.size() != utterance.size() ? 1 : 0;
        for (std::size_t p = 0; p < std::min(utterance.size(), aligner.tailMemos_.size()); ++p) {
            check(aligner.tailMemos_[p], std::span(utterance).subspan(p, 1));
        }
        return stale;
    }
    static std::optional<Tier1Candidate> chooseTier1(const std::vector<Tier1Candidate>& candidates) {
        return ScriptAligner::chooseTier1Candidate(candidates);
    }
    static std::optional<ContiguousMatch> suffix(ScriptAligner& aligner, std::int64_t end,
                                                 const std::optional<std::vector<SpokenToken>>& source) {
        std::lock_guard guard(aligner.lock_);
        return aligner.matchContiguousSuffix(end, 6, source);
    }
    static std::optional<ContiguousMatch> tier2(ScriptAligner& aligner) {
        std::lock_guard guard(aligner.lock_);
        return aligner.evaluateTier2Recovery();
    }
    static std::optional<ContiguousMatch> tier3(ScriptAligner& aligner) {
        std::lock_guard guard(aligner.lock_);
        return aligner.attemptTier3GlobalReacquisition();
    }
    static std::optional<ContiguousMatch>
    chooseRecovery(ScriptAligner& aligner, std::vector<ContiguousMatch> candidates, bool tier2) {
        std::lock_guard guard(aligner.lock_);
        return aligner.chooseRecoveryCandidate(std::move(candidates), tier2);
    }
    static std::vector<ContiguousMatch> sortRecovery(ScriptAligner& aligner,
                                                     std::vector<ContiguousMatch> candidates) {
        std::lock_guard guard(aligner.lock_);
        aligner.sortRecoveryCandidates(candidates);
        return candidates;
    }
    static std::optional<double> merged(const std::vector<SpokenToken>& span, const ScriptToken& script) {
        ScriptAligner::MergedSpan merged(span, nullptr);
        return ScriptAligner::mergedSimilarity(
            merged, script, ScriptAligner::lengthsOf(std::span<const ScriptToken>(&script, 1))[0]);
    }

    static std::int64_t anchorTokenIndex(ScriptAligner& aligner) {
        std::lock_guard guard(aligner.lock_);
        return aligner.anchorTokenIndex_;
    }
    static std::int64_t misses(ScriptAligner& aligner) {
        std::lock_guard guard(aligner.lock_);
        return aligner.consecutiveMisses_;
    }
    static std::int64_t utteranceCommittedCount(ScriptAligner& aligner) {
        std::lock_guard guard(aligner.lock_);
        return aligner.utteranceCommittedCount_;
    }
    static std::vector<SpokenToken> history(ScriptAligner& aligner) {
        std::lock_guard guard(aligner.lock_);
        return aligner.spokenHistory_;
    }
    static double ewmaWPS(ScriptAligner& aligner) {
        std::lock_guard guard(aligner.lock_);
        return aligner.ewmaWPS_;
    }
    static void commit(ScriptAligner& aligner, std::int64_t tokenIndex, double confidence, double timestamp,
                       bool updateSpeakingRate) {
        std::lock_guard guard(aligner.lock_);
        aligner.commitMatch(tokenIndex, confidence, timestamp, updateSpeakingRate);
    }
};

} // namespace morvane
