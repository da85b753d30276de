/*
 * Replays timed recognizer results against a script on a simulated 60 Hz clock and measures how
 * closely alignment and scrolling kept up with the speaker. Each frame first feeds the results now
 * due to the aligner, then ticks the scroll controller with the aligner's snapshot. Control also
 * flows back: a tick may ask for the aligner to be reanchored. Results must be in time order,
 * because a single cursor walks them once.
 */
#include "SpeechChain/FollowRun.h"

#include "MorvaneCore/Alignment/ScriptAligner.h"
#include "MorvaneCore/Alignment/ScriptIndex.h"
#include "MorvaneCore/Platform/UUID.h"
#include "MorvaneCore/Scroll/TeleprompterScrollController.h"

#include <algorithm>
#include <cmath>

namespace morvane::speechchain {
namespace {

constexpr double frameSeconds = 1.0 / 60.0;
constexpr std::int64_t wordsPerLine = 10;
constexpr double lineHeight = 40;

// Word ranges are inclusive at both ends. For 23 words the lines cover 0-9, 10-19 and 20-22, with
// a total height of 120; zero words give no lines and height 0.
ScriptLayoutMap layoutOf(std::int64_t wordCount) {
    ScriptLayoutMap layout;
    for (std::int64_t start = 0, line = 0; start < wordCount; start += wordsPerLine, ++line) {
        layout.lines.push_back({line, start, std::min(start + wordsPerLine, wordCount) - 1,
                                static_cast<double>(line) * lineHeight, lineHeight});
    }
    layout.totalContentHeight = static_cast<double>(layout.lines.size()) * lineHeight;
    return layout;
}

// The display word the speaker is saying at `seconds` (absent off script or before the first).
std::optional<std::int64_t> spokenAt(const SpokenPlan& plan, double seconds) {
    // Keeps the last word already started, so a pause still reports the word before it. An
    // off-script word overwrites it with an absent value. The break relies on start times that
    // ascend.
    std::optional<std::int64_t> spoken;
    for (std::size_t i = 0; i < plan.startSeconds.size(); ++i) {
        const double start = plan.startSeconds[i];
        // Comparisons with NaN are false, so without this check an unmarked word would count as
        // started at any time.
        if (std::isnan(start)) {
            continue; // a word whose mark did not arrive
        }
        if (start > seconds) {
            break;
        }
        spoken = plan.displayWords[i];
    }
    return spoken;
}

// Picks the nearest rank without interpolating. With five values and a share of 0.95, 0.95 * 4 +
// 0.5 = 4.3 gives position 4, the largest. The vector is taken by value so that sorting leaves the
// caller's order alone.
double percentile(std::vector<double> values, double share) {
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    const auto position = static_cast<std::size_t>(share * static_cast<double>(values.size() - 1) + 0.5);
    return values[std::min(position, values.size() - 1)];
}

std::vector<RecognizedToken> tokensOf(const RecognitionResult& result, bool isFinal) {
    std::vector<RecognizedToken> tokens;
    for (const std::string& word : result.words) {
        RecognizedToken token;
        token.text = word;
        token.isFinal = isFinal;
        tokens.push_back(std::move(token));
    }
    return tokens;
}

} // namespace

FollowRun followSpeech(const std::string& scriptText, const SpokenPlan& plan,
                       const std::vector<RecognitionResult>& results, double audioSeconds) {
    const ScriptIndex index = ScriptIndex::build(scriptText);
    const std::int64_t wordCount = index.parsed.spokenWordCount;
    ScriptAligner aligner(index, 0, 150.0);
    TeleprompterScrollController controller(layoutOf(wordCount), 240.0, 0.3);

    FollowRun run;
    std::vector<UUID> utterances;
    std::vector<double> lags;
    std::vector<double> focalDistances;
    std::size_t within = 0;
    std::size_t onScript = 0;
    bool speaking = false;
    AlignmentState previousState = AlignmentState::idle;
    std::size_t next = 0;
    double previousScrollY = controller.currentScrollY();
    std::optional<std::int64_t> previousSpoken;
    bool previousScrolledBack = false;

    const double end = audioSeconds + 2.0; // a little silence after the speech
    for (double now = frameSeconds; now <= end; now += frameSeconds) {
        // A result waits for the first frame at or after its time: one stamped 0.11 s is applied
        // in the seventh frame, at about 0.117 s.
        for (; next < results.size() && results[next].seconds <= now; ++next) {
            const RecognitionResult& result = results[next];
            // Partials and finals of one utterance number must share an identifier, so identifiers
            // are created once and looked up by number. Numbers must not be negative, as the cast
            // would make them huge.
            while (utterances.size() <= static_cast<std::size_t>(result.utterance)) {
                utterances.push_back(UUID::random());
            }
            // Voice activity adds no row, so it counts neither as an update nor towards the lag
            // figures.
            if (result.kind == RecognitionResult::Kind::voiceActivity) {
                speaking = result.inSpeech;
                aligner.setVoiceActivity(speaking, result.seconds);
                continue;
            }
            const bool isFinal = result.kind == RecognitionResult::Kind::final;
            const AlignmentSnapshot snapshot = aligner.processUpdate(
                utterances[result.utterance], tokensOf(result, isFinal), isFinal, result.seconds);
            // Counts entries into the hold, not the updates spent in it.
            if (snapshot.state == AlignmentState::offScriptHold &&
                previousState != AlignmentState::offScriptHold) {
                ++run.figures.offScriptHolds;
            }
            previousState = snapshot.state;

            if (!run.rows.empty() && snapshot.committedWordIndex < run.rows.back().committed) {
                ++run.figures.backwardCommits;
            }
            FollowRow row;
            row.seconds = result.seconds;
            row.spokenWord = spokenAt(plan, result.seconds);
            row.committed = snapshot.committedWordIndex;
            row.volatileWord = snapshot.volatileWordIndex;
            row.state = snapshot.state;
            // This frame's tick has not run yet, so the focal word reflects the scroll position
            // left by the previous frame.
            row.focalWord =
                controller.layoutMap().wordIndex(controller.currentScrollY() + controller.focalLineOffset());
            if (row.spokenWord) {
                ++onScript;
                const std::int64_t lag = *row.spokenWord - row.committed;
                lags.push_back(static_cast<double>(lag));
                // Positive lag means the committed word trails the speaker. With word 20 spoken,
                // committed words 17 to 21 count as within.
                if (lag <= 3 && lag >= -1) {
                    ++within;
                }
            }
            run.rows.push_back(row);
        }

        const auto tick = controller.tickVoiceFollow(frameSeconds, now, aligner.snapshot(), speaking, 1.0);
        const double scrollY = tick.scrollY;
        if (tick.reanchorWordIndex) {
            aligner.reanchor(*tick.reanchorWordIndex, now);
        }
        // spokenAt would go on returning the last word after the audio ends; dropping it keeps the
        // trailing silence out of the backward-scroll and focal-distance figures.
        const std::optional<std::int64_t> spoken = now <= audioSeconds ? spokenAt(plan, now) : std::nullopt;
        const double velocity = (scrollY - previousScrollY) / frameSeconds;
        run.figures.maxScrollSpeed = std::max(run.figures.maxScrollSpeed, std::abs(velocity));
        // Scrolling back is held against the run only if the speaker stayed or moved forward; the
        // small threshold ignores rounding noise.
        const bool scrolledBack = spoken && previousSpoken && *spoken >= *previousSpoken && velocity < -1e-9;
        if (scrolledBack) {
            ++run.figures.backwardScrollFrames;
            // Frames going back, back, forward, back count as three frames in two runs.
            if (!previousScrolledBack) {
                ++run.figures.backwardScrollRuns;
            }
        }
        previousScrolledBack = scrolledBack;
        if (spoken && speaking) {
            const std::int64_t focal =
                controller.layoutMap().wordIndex(scrollY + controller.focalLineOffset());
            focalDistances.push_back(static_cast<double>(std::llabs(focal - *spoken)));
        }
        previousScrollY = scrollY;
        previousSpoken = spoken;
    }

    run.figures.updates = run.rows.size();
    // Updates with no script word being spoken are left out of the share, and the zero case avoids
    // dividing by zero.
    run.figures.within = onScript == 0 ? 0 : static_cast<double>(within) / static_cast<double>(onScript);
    run.figures.medianLag = percentile(lags, 0.5);
    run.figures.completed = aligner.snapshot().state == AlignmentState::completed;
    run.figures.focalDistanceMedian = percentile(focalDistances, 0.5);
    run.figures.focalDistanceP95 = percentile(focalDistances, 0.95);
    return run;
}

} // namespace morvane::speechchain
