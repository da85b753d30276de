#pragma once

#include "MorvaneCore/Alignment/AlignmentState.h"
#include "SpeechChain/Recognizer.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace morvane::speechchain {

// What the speaker says, in order: each spoken word is a display word of the script, or absent
// for a word that is not in the script (an off-script passage).
struct SpokenPlan {
    std::vector<std::string> words;
    std::vector<std::optional<std::int64_t>> displayWords;
    std::vector<double> startSeconds; // from the synthesizer's marks
};

// One row per recognizer update: where the speaker was and where the engine put them.
struct FollowRow {
    double seconds = 0;
    std::optional<std::int64_t> spokenWord; // absent while the speaker is off script
    std::int64_t committed = 0;
    std::int64_t volatileWord = 0;
    AlignmentState state = AlignmentState::idle;
    std::int64_t focalWord = 0;
};

struct FollowFigures {
    std::size_t updates = 0;
    double within = 0;    // share of on-script updates with committed in [spoken − 3, spoken + 1]
    double medianLag = 0; // spoken − committed, in words, over on-script updates
    bool completed = false;
    std::size_t offScriptHolds = 0; // entries into offScriptHold
    double focalDistanceMedian = 0; // |focal − spoken| over frames while the speaker reads
    double focalDistanceP95 = 0;
    double maxScrollSpeed = 0;            // points per second
    std::size_t backwardScrollFrames = 0; // frames that scrolled back while the speaker read on
    std::size_t backwardScrollRuns = 0;   // runs of such frames
    std::size_t backwardCommits = 0;      // updates that moved the committed word back
};

struct FollowRun {
    std::vector<FollowRow> rows;
    FollowFigures figures;
};

// Drives a ScriptAligner and a TeleprompterScrollController (layout of 10 words and 40 points a
// line, viewport 240 points, focal line at 0.3, lead 1 word, 60 frames a second) from recognizer
// results and their speech signal, as a host application does, and measures the follow against
// the plan's ground truth.
FollowRun followSpeech(const std::string& scriptText, const SpokenPlan& plan,
                       const std::vector<RecognitionResult>& results, double audioSeconds);

} // namespace morvane::speechchain
