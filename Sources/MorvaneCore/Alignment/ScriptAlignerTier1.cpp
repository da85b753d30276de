// Tier 1: a local dynamic-programming alignment of the last few spoken tokens against a small
// window of script tokens around the anchor, then a decision by distance from the anchor.

#include "MorvaneCore/Alignment/ScriptAligner.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace morvane {

namespace {

constexpr std::int64_t maxRows = 8; // spoken tokens in one evaluation
constexpr std::int64_t behind = 2;  // ends before the anchor
constexpr std::int64_t ahead = 14;  // ends after the anchor
// Sizes 2 to 4 give three spans per row, indexed by size minus 2 both in `spans` and in a cell's
// memo.
constexpr std::int64_t maxMergedSpan = 4;
constexpr double exactBonus = 0.05;

// The bonus is flat, not scaled by salience, so an exact match of a light word still gains by it:
// at salience 0.6, similarity 1 gives 0.65 and 0.9 gives 0.54.
double gain(double similarity, double salience) noexcept {
    return similarity * salience + (similarity >= 0.999 ? exactBonus : 0);
}

} // namespace

// Cells lie side by side from script index `first`, and the range grows at either end on demand.
// With `first` at 20, asking for 18 puts two blank cells in front and moves `first` to 18. Growth
// can move the cells, so a reference must not be kept across another call.
ScriptAligner::CellMemo& ScriptAligner::RowMemo::at(std::int64_t tokenIndex) {
    if (cells.empty()) {
        first = tokenIndex;
    }
    if (tokenIndex < first) {
        cells.insert(cells.begin(), static_cast<std::size_t>(first - tokenIndex), CellMemo{});
        first = tokenIndex;
    }
    const auto at = static_cast<std::size_t>(tokenIndex - first);
    if (at >= cells.size()) {
        cells.resize(at + 1);
    }
    return cells[at];
}

// Fills a table whose cell (i, c) holds the best alignment that matches spoken row i to script
// column c, then judges the last row's cells by their distance from the anchor. `memos` runs
// parallel to `history`; it may be shorter or hold null entries, and those rows are computed
// without a memo.
std::optional<ScriptAligner::Tier1Candidate>
ScriptAligner::evaluateTier1(std::span<const SpokenToken> history, bool isVolatileLast,
                             std::span<RowMemo* const> memos) const {
    const std::vector<ScriptToken>& tokens = index_.tokens;
    const auto tokenCount = static_cast<std::int64_t>(tokens.size());
    if (tokenCount == 0 || history.empty()) {
        return std::nullopt;
    }
    const std::int64_t n = std::min<std::int64_t>(maxRows, static_cast<std::int64_t>(history.size()));
    const std::span<const SpokenToken> h = history.subspan(history.size() - static_cast<std::size_t>(n));
    const std::int64_t anchor = anchorTokenIndex_;
    const std::int64_t lo = std::max<std::int64_t>(anchor - behind, 0);
    const std::int64_t hi = std::min(anchor + ahead, tokenCount - 1);
    // An anchor far enough past the end of the script leaves no end to judge.
    if (lo > hi) {
        return std::nullopt;
    }
    // The extra columns before the first end let an alignment begin earlier in the script. With
    // the anchor at 50 and eight rows, the ends are 48 to 64, start is 38 and there are 27
    // columns.
    const std::int64_t start = std::max<std::int64_t>(lo - n - 2, 0);
    const std::int64_t columns = hi - start + 1;

    // Spoken spans depend on the rows alone: built once here (script pairs, on the columns alone,
    // are kept by the aligner).
    // spans[(i - 1) * 3 + (k - 2)] merges spoken rows i - k + 1 ... i.
    std::vector<std::optional<MergedSpan>> spans(static_cast<std::size_t>(n * (maxMergedSpan - 1)));
    // Builds a span on first use; i counts from 1 and must be at least k. The same span then
    // serves each column of the row.
    auto span = [&](std::int64_t i, std::int64_t k) -> MergedSpan& {
        std::optional<MergedSpan>& slot =
            spans[static_cast<std::size_t>((i - 1) * (maxMergedSpan - 1) + (k - 2))];
        if (!slot) {
            slot.emplace(h.subspan(static_cast<std::size_t>(i - k), static_cast<std::size_t>(k)),
                         &mergedCodes_);
        }
        return *slot;
    };
    const std::vector<std::size_t> spokenLengths = lengthsOf(h);
    // The memo of row i, when its token is a history token with one.
    const std::size_t firstRow = history.size() - static_cast<std::size_t>(n);
    // Row 1 is not the first history token when the history is longer than eight, hence the shift
    // by firstRow.
    auto memoOf = [&](std::int64_t i) -> RowMemo* {
        const std::size_t at = firstRow + static_cast<std::size_t>(i - 1);
        return at < memos.size() ? memos[at] : nullptr;
    };

    // Row r, column c is table[r * columns + c]; row 0 stays unreachable.
    // At most 9 rows (8 spoken tokens and row 0) by 27 columns (17 ends and 10 leading ones).
    std::array<DPCell, (maxRows + 1) * (behind + ahead + 1 + maxRows + 2)> table;
    // Clears just the rows and columns of this call. The result depends on unmatched cells being
    // blank, as `reachable` reads them.
    std::fill_n(table.begin(), (n + 1) * columns, DPCell{});
    auto cell = [&](std::int64_t r, std::int64_t c) -> DPCell& {
        return table[static_cast<std::size_t>(r * columns + c)];
    };

    CellMemo scratch;
    for (std::int64_t i = 1; i <= n; ++i) {
        const SpokenToken& spoken = h[static_cast<std::size_t>(i - 1)];
        const bool volatileHere = isVolatileLast && i == n;
        // The volatile tail is scored with the prefix rule, so its similarities must not enter a
        // memo that later calls would read as those of a settled token.
        RowMemo* const rowMemo = volatileHere ? nullptr : memoOf(i);
        for (std::int64_t c = 0; c < columns; ++c) {
            const ScriptToken& script = tokens[static_cast<std::size_t>(start + c)];
            const double salience = script.salience;
            // Rows without a memo (the volatile tail) work in `scratch`, forgotten cell by cell.
            scratch.simKnown = scratch.compoundKnown = false;
            scratch.mergedKnown = {};
            CellMemo& memo = rowMemo ? rowMemo->at(start + c) : scratch;
            DPCell best;
            // Takes a transition when its score is strictly higher than the best so far; the
            // counters grow from `from` (nullptr: a fresh start).
            auto offer = [&](double score, const DPCell* from, std::int64_t matched, bool trailingContinues,
                             std::int64_t trailing, double stepSim, double stepSalience, double simWeight,
                             std::int64_t spokenSpan) {
                // On a tie the transition offered first stays, so the order of the offers below is
                // part of the result.
                if (!(score > best.score)) {
                    return;
                }
                DPCell next;
                next.score = score;
                next.matchedCount = (from ? from->matchedCount : 0) + matched;
                // Counts the matched script tokens at the end of the path since the last break. A
                // step that may not continue the run starts the count afresh.
                next.consecutiveTrailing =
                    from && trailingContinues ? from->consecutiveTrailing + trailing : trailing;
                next.matchedSalience = (from ? from->matchedSalience : 0) + stepSalience;
                // Two sums feed two means: simSum weighs by matched script tokens, weightedSimSum
                // by salience.
                next.simSum = (from ? from->simSum : 0) + stepSim * simWeight;
                next.weightedSimSum = (from ? from->weightedSimSum : 0) + stepSim * stepSalience;
                next.lastTokenMatched = true;
                next.lastStepSim = stepSim;
                next.lastStepSalience = stepSalience;
                next.lastStepSpokenSpan = spokenSpan;
                best = next;
            };
            // Gives a cell to continue from, or nullptr when it lies outside the table or holds no
            // match. Row 0 is refused, as a path begins with a fresh start instead.
            auto reachable = [&](std::int64_t r, std::int64_t col) -> const DPCell* {
                if (r < 1 || col < 0) {
                    return nullptr;
                }
                const DPCell& p = cell(r, col);
                return p.lastTokenMatched ? &p : nullptr;
            };

            if (!memo.simKnown) {
                // Uses a floor of 0 because the value may be kept in the memo and must be the full
                // one.
                memo.sim = similarity(spoken, spokenLengths[static_cast<std::size_t>(i - 1)], script,
                                      tokenLengths_[static_cast<std::size_t>(start + c)], volatileHere, 0);
                memo.simKnown = true;
            }
            const double sim = memo.sim;
            if (sim > 0) {
                const double g = gain(sim, salience);
                // A fresh start is open to any matching cell, so a bad beginning can be dropped
                // rather than dragged along.
                offer(g, nullptr, 1, false, 1, sim, salience, 1, 1);
                if (i >= 2 && c >= 1) {
                    if (const DPCell* p = reachable(i - 1, c - 1)) {
                        offer(g + p->score, p, 1, true, 1, sim, salience, 1, 1);
                    }
                }
                if (i >= 2 && c >= 2) {
                    // Passing over one script token costs 0.45 and ends the trailing run.
                    if (const DPCell* p = reachable(i - 1, c - 2)) {
                        offer(g + p->score - 0.45, p, 1, false, 1, sim, salience, 1, 1);
                    }
                }
                if (i >= 3 && c >= 1) {
                    // Passing over one spoken token costs 0.15 if it is a filler or repeats the
                    // current word, as in "the the", and the run goes on. Any other word costs
                    // 0.30 and breaks the run.
                    if (const DPCell* p = reachable(i - 2, c - 1)) {
                        const SpokenToken& skipped = h[static_cast<std::size_t>(i - 2)];
                        const bool fillerOrRepeat =
                            skipped.isFiller || skipped.normalized == spoken.normalized;
                        offer(g + p->score - (fillerOrRepeat ? 0.15 : 0.30), p, 1, fillerOrRepeat, 1, sim,
                              salience, 1, 1);
                    }
                }
                // Two fillers in a row may be passed over together for 0.25; two tokens of any
                // other kind cannot be.
                if (i >= 4 && c >= 1 && h[static_cast<std::size_t>(i - 2)].isFiller &&
                    h[static_cast<std::size_t>(i - 3)].isFiller) {
                    if (const DPCell* p = reachable(i - 3, c - 1)) {
                        offer(g + p->score - 0.25, p, 1, true, 1, sim, salience, 1, 1);
                    }
                }
            }

            // A merged span reaches back over earlier tokens, so its result may be kept only once
            // spansFixed is set for the row.
            if (!rowMemo || !rowMemo->spansFixed) {
                memo.mergedKnown = {}; // worked out anew in every call
            }
            // The limit i keeps the span within the rows of this evaluation.
            for (std::int64_t k = 2; k <= std::min(i, maxMergedSpan); ++k) {
                if (!memo.mergedKnown[static_cast<std::size_t>(k - 2)]) {
                    memo.merged[static_cast<std::size_t>(k - 2)] = mergedSimilarity(
                        span(i, k), script, tokenLengths_[static_cast<std::size_t>(start + c)]);
                    memo.mergedKnown[static_cast<std::size_t>(k - 2)] = true;
                }
                // "No match" is remembered as well, so a failed merge is not tried again while its
                // entry is valid.
                const std::optional<double> m = memo.merged[static_cast<std::size_t>(k - 2)];
                if (!m) {
                    continue;
                }
                const double g = gain(*m, salience);
                offer(g - 0.04, nullptr, 1, false, 1, *m, salience, 1, k);
                if (c >= 1 && i - k >= 1) {
                    // The span uses up k spoken rows, so the path continues from row i - k and not
                    // from the row above.
                    if (const DPCell* p = reachable(i - k, c - 1)) {
                        offer(g + p->score - 0.04, p, 1, true, 1, *m, salience, 1, k);
                    }
                }
                if (c >= 2 && i - k >= 1) {
                    if (const DPCell* p = reachable(i - k, c - 2)) {
                        // 0.49 is the 0.45 for a passed-over script token plus the 0.04 for
                        // merging.
                        offer(g + p->score - 0.49, p, 1, false, 1, *m, salience, 1, k);
                    }
                }
            }

            // Needs the column to the left, which holds the first token of the pair.
            if (c >= 1 && !memo.compoundKnown) {
                memo.compound = compoundSimilarity(spoken, spokenLengths[static_cast<std::size_t>(i - 1)],
                                                   compoundPairs_.at(start + c));
                memo.compoundKnown = true;
            }
            if (c >= 1) {
                if (const std::optional<double> q = memo.compound) {
                    const double pairSalience =
                        tokens[static_cast<std::size_t>(start + c - 1)].salience + salience;
                    const double g = gain(*q, pairSalience);
                    // A compound matches two script tokens, so it adds two to the counts and its
                    // similarity weighs double, which keeps meanSim an average per script token.
                    offer(g - 0.04, nullptr, 2, false, 2, *q, pairSalience, 2, 1);
                    if (i >= 2 && c >= 2) {
                        // Columns c - 1 and c are both taken by the pair, so the path continues
                        // from c - 2.
                        if (const DPCell* p = reachable(i - 1, c - 2)) {
                            offer(g + p->score - 0.04, p, 2, true, 2, *q, pairSalience, 2, 1);
                        }
                    }
                }
            }
            if (best.lastTokenMatched) {
                cell(i, c) = best;
            }
        }
    }

    std::vector<Tier1Candidate> candidates;
    // Only the last row is read, so the newest spoken token must itself take part in the match.
    // Columns before `lo` serve as lead-in and are not offered as ends.
    for (std::int64_t e = lo; e <= hi; ++e) {
        const DPCell& end = cell(n, e - start);
        if (!end.lastTokenMatched || end.matchedCount <= 0) {
            continue;
        }
        Tier1Candidate candidate;
        candidate.endTokenIndex = e;
        candidate.delta = e - anchor;
        candidate.matchedCount = end.matchedCount;
        candidate.consecutiveTrailing = end.consecutiveTrailing;
        candidate.matchedSalience = end.matchedSalience;
        candidate.meanSim = end.simSum / static_cast<double>(end.matchedCount);
        // With no salience at all the plain mean stands in, which avoids dividing by zero.
        candidate.weightedSim =
            end.matchedSalience > 0 ? end.weightedSimSum / end.matchedSalience : candidate.meanSim;
        candidate.lastStepSim = end.lastStepSim;
        candidate.lastStepSalience = end.lastStepSalience;
        candidate.lastStepSpokenSpan = end.lastStepSpokenSpan;

        const std::int64_t delta = candidate.delta;
        const bool ruleA = end.matchedCount >= 2 && candidate.weightedSim >= 0.72;
        // Asked of jumps of five or more: at least two script tokens in an unbroken trailing run,
        // with enough salience and similarity.
        const bool longJump = end.consecutiveTrailing >= 2 && end.matchedCount >= 2 &&
                              end.matchedSalience >= 1.35 && candidate.meanSim >= 0.8;
        // Stays empty when no rule accepts the end, which is different from an accepted end with
        // an adjustment of 0.
        std::optional<double> adjustment;
        if (delta == 0) {
            // Once something has matched since the anchor, matching it again is marked as a hold
            // and charged 0.1. Before that, the anchor itself is an ordinary candidate with a
            // lower bar.
            if (hasMatchedSinceAnchor_) {
                if (end.lastStepSim >= 0.85) {
                    candidate.isZeroDeltaHold = true;
                    adjustment = -0.1;
                }
            } else if (end.lastStepSim >= 0.8) {
                adjustment = 0;
            }
        } else if (delta == 1 || delta == 2) {
            // Merged steps score at least 0.8 whenever they match, so for them the salience
            // condition alone decides in the test below.
            const double strongSim = end.lastStepSpokenSpan >= 2 ? 0.8 : 0.9;
            // One or two tokens ahead, a single strong step is enough. The volatile limit of 0.85
            // is just what a prefix match scores, so an unfinished word can move the position this
            // far.
            if (ruleA || (end.lastStepSalience >= 1.0 && end.lastStepSim >= strongSim) ||
                (isVolatileLast && end.lastStepSim >= 0.85 && end.lastStepSalience >= 0.65)) {
                adjustment = 0;
            }
        } else if (delta == 3 || delta == 4) {
            if (ruleA && end.matchedSalience >= 1.0) {
                adjustment = delta == 3 ? 0 : -0.08;
            }
        } else if (delta >= 5 && delta <= 8) {
            if (longJump) {
                // The charge grows with distance: 0.16 at 5 tokens, 0.40 at 8.
                adjustment = -0.08 * static_cast<double>(delta - 3);
            }
        } else if (delta >= 9 && delta <= 14) {
            if (longJump) {
                // Continues from the 0.40 reached at 8 with a steeper slope: 0.52 at 9 tokens,
                // 1.12 at 14.
                adjustment = -0.4 - 0.12 * static_cast<double>(delta - 8);
            }
        } else if (delta == -1 || delta == -2) {
            // Going back needs settled speech, an earlier match since the anchor and a stronger
            // run than a long jump forward, and still costs 0.35.
            if (hasMatchedSinceAnchor_ && !isVolatileLast && end.consecutiveTrailing >= 2 &&
                end.matchedSalience >= 1.35 && candidate.meanSim >= 0.85) {
                adjustment = -0.35;
            }
        }
        if (!adjustment) {
            continue;
        }
        candidate.totalScore = end.score + *adjustment;
        candidates.push_back(candidate);
    }
    return chooseTier1Candidate(candidates);
}

// Picks the highest total score. A hold is kept apart and returned only when there is no other
// candidate, however well it scored.
std::optional<ScriptAligner::Tier1Candidate>
ScriptAligner::chooseTier1Candidate(std::span<const Tier1Candidate> candidates) {
    std::optional<Tier1Candidate> best;
    std::optional<Tier1Candidate> hold;
    for (const Tier1Candidate& candidate : candidates) {
        if (candidate.isZeroDeltaHold) {
            hold = candidate;
            continue;
        }
        if (!best) {
            best = candidate;
            continue;
        }
        const double difference = candidate.totalScore - best->totalScore;
        // Within 0.001 the smaller distance from the anchor wins. If that is equal too, as for -2
        // and 2, the candidate seen first stays, which is the earlier end because they arrive in
        // ascending order.
        if (difference > 0.001 ||
            (std::abs(difference) <= 0.001 && std::abs(candidate.delta) < std::abs(best->delta))) {
            best = candidate;
        }
    }
    return best ? best : hold;
}

} // namespace morvane
