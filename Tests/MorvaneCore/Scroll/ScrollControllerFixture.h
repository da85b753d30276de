#pragma once

#include "MorvaneCore/Alignment/AlignmentSnapshot.h"
#include "MorvaneCore/Scroll/ScriptLayoutMap.h"
#include "MorvaneCore/Scroll/TeleprompterScrollController.h"

#include <algorithm>
#include <cstdint>

namespace morvane::scrolltest {

constexpr double frame = 1.0 / 60;
constexpr double lineHeight = 30;
constexpr std::int64_t wordsPerLine = 10;
constexpr double viewport = 200;
constexpr double focalRatio = 0.3; // focal line 60 points below the top

// `lineCount` lines of ten words, 30 points each, one under the other.
inline ScriptLayoutMap uniformLayout(std::int64_t lineCount = 200) {
    ScriptLayoutMap map;
    for (std::int64_t i = 0; i < lineCount; ++i) {
        map.lines.push_back({i, i * wordsPerLine, i * wordsPerLine + wordsPerLine - 1,
                             static_cast<double>(i) * lineHeight, lineHeight});
    }
    map.totalContentHeight = static_cast<double>(lineCount) * lineHeight;
    return map;
}

inline TeleprompterScrollController controller(std::int64_t lineCount = 200) {
    return TeleprompterScrollController(uniformLayout(lineCount), viewport, focalRatio);
}

inline AlignmentSnapshot snapshot(std::int64_t committed, std::int64_t volatileWord,
                                  AlignmentState state = AlignmentState::tracking, double wps = 2.5,
                                  double lastMatchTime = 0) {
    return {committed, volatileWord, state, wps, 0.9, lastMatchTime};
}

// The offset that puts a word position on the focal line, worked out from the map itself.
inline double expectedTarget(const TeleprompterScrollController& scroll, double wordPosition) {
    return std::min(std::max(scroll.layoutMap().targetY(wordPosition, scroll.focalLineOffset()), 0.0),
                    scroll.maxScrollY());
}

} // namespace morvane::scrolltest
