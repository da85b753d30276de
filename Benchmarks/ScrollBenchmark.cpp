/*
 * Times two pieces of work done again and again while a script is on screen: the scroll step that
 * follows the speaker's voice, and the smart contrast decision. The voice benchmarks share one
 * driver, which takes the order of the layout and the line where reading starts. Inputs are built
 * before the timed loop and then cycled. The controller and the contrast machine are made once per
 * run and keep their state from one iteration to the next.
 */
#include "MorvaneCore/Scroll/SmartContrastStateMachine.h"
#include "MorvaneCore/Scroll/TeleprompterScrollController.h"

#include <benchmark/benchmark.h>
#include <cmath>
#include <cstdint>
#include <vector>

namespace {

using namespace morvane;

constexpr std::int64_t lineCount = 2000;
constexpr std::int64_t wordsPerLine = 10;
constexpr double frame = 1.0 / 60;

// A 2,000-line layout of ten words a line. `ordered` false swaps the last two lines, so that the
// lookups cannot bisect and search line by line.
ScriptLayoutMap layout(bool ordered) {
    ScriptLayoutMap map;
    for (std::int64_t i = 0; i < lineCount; ++i) {
        map.lines.push_back(
            {i, i * wordsPerLine, i * wordsPerLine + wordsPerLine - 1, 28.0 * static_cast<double>(i), 28});
    }
    if (!ordered) {
        std::swap(map.lines[lineCount - 2], map.lines[lineCount - 1]);
    }
    map.totalContentHeight = 28.0 * lineCount;
    return map;
}

// Snapshots of a speaker reading from `firstLine` to the end of the script, one per frame, cycled.
std::vector<AlignmentSnapshot> reading(std::int64_t firstLine) {
    std::vector<AlignmentSnapshot> snapshots;
    constexpr int frames = 4096;
    const std::int64_t firstWord = firstLine * wordsPerLine;
    const std::int64_t words = lineCount * wordsPerLine - firstWord;
    for (int i = 0; i < frames; ++i) {
        // Multiplies before dividing, so the steps spread evenly. Over the whole script, 20,000
        // words in 4,096 frames, frame 1 is at word 4 and the last at word 19,995; over the last
        // 100 lines a word lasts about four frames.
        const auto committed = firstWord + static_cast<std::int64_t>(i) * words / frames;
        // The last value lies 0.2 s before the frame's own time, so each snapshot is slightly old
        // when the tick receives it.
        snapshots.push_back({committed, committed + 1, AlignmentState::tracking, 2.5, 0.9, i * frame - 0.2});
    }
    return snapshots;
}

void tickVoiceFollow(benchmark::State& state, bool ordered, std::int64_t firstLine) {
    TeleprompterScrollController scroll(layout(ordered), 188, 0.28);
    const std::vector<AlignmentSnapshot> snapshots = reading(firstLine);
    std::size_t i = 0;
    for (auto _ : state) {
        const AlignmentSnapshot& s = snapshots[i];
        // The time passed is worked out from `i`, so at the wrap it returns to 0 together with the
        // snapshots and the two stay matched. The controller's scroll position is not reset.
        auto tick = scroll.tickVoiceFollow(frame, static_cast<double>(i) * frame, s, true, 0.6);
        benchmark::DoNotOptimize(tick);
        i = (i + 1) % snapshots.size();
    }
}

// The whole script read through.
void BM_TickVoiceFollowOrderedLayout(benchmark::State& state) {
    tickVoiceFollow(state, true, 0);
}
// Runs the benchmark ten times and prints only the aggregates, such as mean, median and deviation.
BENCHMARK(BM_TickVoiceFollowOrderedLayout)->Repetitions(10)->ReportAggregatesOnly(true);

void BM_TickVoiceFollowLineByLine(benchmark::State& state) {
    tickVoiceFollow(state, false, 0);
}
BENCHMARK(BM_TickVoiceFollowLineByLine)->Repetitions(10)->ReportAggregatesOnly(true);

// The last 100 lines, where a line-by-line search is longest.
void BM_TickVoiceFollowLineByLineNearTheEnd(benchmark::State& state) {
    tickVoiceFollow(state, false, lineCount - 100);
}
BENCHMARK(BM_TickVoiceFollowLineByLineNearTheEnd)->Repetitions(10)->ReportAggregatesOnly(true);

void BM_SmartContrastEvaluate(benchmark::State& state) {
    SmartContrastStateMachine contrast(0.62, 0.38, 3, 0.12);
    std::vector<SmartContrastRegionSample> samples;
    for (int i = 0; i < 256; ++i) {
        // The first value swings between 0.05 and 0.95, past both the 0.62 and the 0.38 given to
        // the machine above; the second stays between 0.02 and 0.18.
        samples.emplace_back(0.5 + 0.45 * std::sin(i * 0.37), 0.1 + 0.08 * std::cos(i * 0.91));
    }
    std::size_t i = 0;
    for (auto _ : state) {
        auto decision = contrast.evaluate(samples[i], 0.3);
        benchmark::DoNotOptimize(decision);
        i = (i + 1) % samples.size();
    }
}
BENCHMARK(BM_SmartContrastEvaluate)->Repetitions(10)->ReportAggregatesOnly(true);

} // namespace

BENCHMARK_MAIN();
