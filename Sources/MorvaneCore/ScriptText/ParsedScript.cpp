/*
 * Derives reading times, section lookups and equality from the counts and lists of a parsed
 * script. None of these functions changes the script, and the formatted time is built on the
 * estimate.
 */
#include "MorvaneCore/ScriptText/ParsedScript.h"

#include "MorvaneCore/Models/detail/RecordHashing.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace morvane {

namespace {

constexpr std::int64_t slowestPace = 60;

} // namespace

// 150 words at a pace of 120 take 150 / 120 * 60 = 75 seconds, formatted as "1:15".
double ParsedScript::estimatedDuration(std::int64_t wordsPerMinute) const noexcept {
    if (spokenWordCount <= 0) {
        return 0;
    }
    // The lower bound also keeps the divisor positive when the pace is zero or negative.
    const std::int64_t pace = std::max(wordsPerMinute, slowestPace);
    return static_cast<double>(spokenWordCount) / static_cast<double>(pace) * 60.0;
}

std::string ParsedScript::formattedDuration(std::int64_t wordsPerMinute) const {
    // std::round rounds halves away from zero; the estimate is never negative.
    const auto seconds = static_cast<long long>(std::round(estimatedDuration(wordsPerMinute)));
    char text[32];
    // Minutes are not carried into hours: 3725 seconds give "62:05".
    std::snprintf(text, sizeof text, "%lld:%02lld", seconds / 60, seconds % 60);
    return text;
}

std::optional<std::size_t> ParsedScript::cueIndex(std::int64_t wordIndex) const noexcept {
    if (cues.empty()) {
        return std::nullopt;
    }
    std::size_t position = 0;
    // Stopping at the first later cue relies on wordIndex never decreasing; with cues at 0, 40 and
    // 40, word 50 yields position 2.
    for (std::size_t index = 0; index < cues.size() && cues[index].wordIndex <= wordIndex; ++index) {
        position = index;
    }
    return position;
}

bool operator==(const ParsedScript& a, const ParsedScript& b) {
    return a.spokenWordCount == b.spokenWordCount && a.stageCueCount == b.stageCueCount &&
           a.wordSourceRanges == b.wordSourceRanges && a.cues == b.cues && a.blocks == b.blocks &&
           std::equal(a.plainSpokenWords.begin(), a.plainSpokenWords.end(), b.plainSpokenWords.begin(),
                      b.plainSpokenWords.end(), RecordHashing::textEqual);
}

} // namespace morvane
