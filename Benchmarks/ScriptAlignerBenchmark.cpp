// Speed of the script index and the aligner, and how well the aligner follows a simulated
// speaker (RecognizerSimulator.h) through a 2,000-word script with 10% noise.

#include "MorvaneCore/Alignment/ScriptAligner.h"
#include "MorvaneCore/Alignment/ScriptIndex.h"
#include "RecognizerSimulator.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

namespace {

using namespace morvane;

const std::string& script(std::size_t words) {
    static std::map<std::size_t, std::string> scripts;
    auto found = scripts.find(words);
    if (found == scripts.end()) {
        found = scripts.emplace(words, simulation::generateScript(words, 42)).first;
    }
    return found->second;
}

void BM_ScriptIndexBuild(benchmark::State& state) {
    const std::string& text = script(static_cast<std::size_t>(state.range(0)));
    std::size_t tokens = 0;
    for (auto _ : state) {
        ScriptIndex index = ScriptIndex::build(text);
        tokens = index.tokens.size();
        benchmark::DoNotOptimize(index);
    }
    state.counters["tokens"] = static_cast<double>(tokens);
}
BENCHMARK(BM_ScriptIndexBuild)->Arg(2000)->Arg(10000)->Unit(benchmark::kMillisecond);

double percentile(std::vector<double> values, double fraction) {
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    const auto at = static_cast<std::size_t>(fraction * static_cast<double>(values.size() - 1) + 0.5);
    return values[std::min(at, values.size() - 1)];
}

// Every update of a simulated reading, timed one by one.
void BM_ProcessUpdateLatency(benchmark::State& state) {
    const ScriptIndex index = ScriptIndex::build(script(2000));
    simulation::Options options;
    const std::vector<simulation::Update> updates = simulation::simulate(index, options);
    std::vector<double> micros;
    micros.reserve(updates.size() * 4);
    for (auto _ : state) {
        ScriptAligner aligner(index, 0, 150);
        for (const simulation::Update& update : updates) {
            const auto start = std::chrono::steady_clock::now();
            AlignmentSnapshot snapshot =
                aligner.processUpdate(update.utterance, update.tokens, update.isFinal, update.timestamp);
            const auto stop = std::chrono::steady_clock::now();
            benchmark::DoNotOptimize(snapshot);
            micros.push_back(std::chrono::duration<double, std::micro>(stop - start).count());
        }
    }
    state.counters["updates"] = static_cast<double>(updates.size());
    state.counters["median_us"] = percentile(micros, 0.5);
    state.counters["p99_us"] = percentile(micros, 0.99);
    state.counters["max_us"] = percentile(micros, 1.0);
}
BENCHMARK(BM_ProcessUpdateLatency)->Unit(benchmark::kMillisecond)->Iterations(5);

// Tier 3 over the whole script: the aligner is off the script with more than 10 misses, and every
// update brings one more final word; common function words give many seeds and no place.
void BM_Tier3WholeScript(benchmark::State& state) {
    const ScriptIndex index = ScriptIndex::build(script(10000));
    ScriptAligner aligner(index, 0, 150);
    const std::vector<std::string> lost{"zebra",  "giraffe", "walrus", "cactus", "yogurt", "violin",
                                        "marble", "pillow",  "jacket", "banana", "kitten", "puppy"};
    double clock = 1;
    for (const std::string& word : lost) {
        aligner.processUpdate(UUID::random(), {RecognizedToken{word, true, {}, {}, {}}}, true, clock += 0.4);
    }
    if (aligner.snapshot().state != AlignmentState::offScriptHold) {
        state.SkipWithError("the aligner did not reach offScriptHold");
        return;
    }
    const std::vector<std::string> words{"of", "the", "and", "the", "in", "the", "to", "a", "of", "a"};
    std::size_t next = 0;
    std::int64_t stillLost = 0;
    for (auto _ : state) {
        const AlignmentSnapshot snapshot = aligner.processUpdate(
            UUID::random(), {RecognizedToken{words[next++ % words.size()], true, {}, {}, {}}}, true,
            clock += 0.4);
        stillLost += snapshot.state == AlignmentState::offScriptHold ? 1 : 0;
    }
    state.counters["tokens"] = static_cast<double>(index.tokens.size());
    state.counters["still_lost"] =
        benchmark::Counter(static_cast<double>(stillLost), benchmark::Counter::kAvgIterations);
    state.counters["bigram_of_the"] =
        static_cast<double>(index.bigramIndex.count("of the") ? index.bigramIndex.at("of the").size() : 0);
}
BENCHMARK(BM_Tier3WholeScript)->Unit(benchmark::kMicrosecond);

// The quality figures over several simulated readings (seeds 1 to 10).
void BM_TrackingQuality(benchmark::State& state) {
    const ScriptIndex index = ScriptIndex::build(script(2000));
    const double noise = static_cast<double>(state.range(0)) / 100.0;
    std::int64_t updates = 0;
    std::int64_t committedInWindow = 0;
    std::int64_t volatileNear = 0;
    std::int64_t steadyUpdates = 0;
    std::int64_t steadyCommittedInWindow = 0;
    std::int64_t recoveries = 0;
    std::int64_t recoveredWithin4 = 0;
    std::int64_t recoveredWithin8 = 0;
    for (auto _ : state) {
        for (std::uint32_t seed = 1; seed <= 10; ++seed) {
            simulation::Options options;
            options.noise = noise;
            options.seed = seed;
            const std::vector<simulation::Update> stream = simulation::simulate(index, options);
            ScriptAligner aligner(index, 0, 150);
            std::map<std::int64_t, std::int64_t> firstBack; // recovery -> words spoken until back
            for (const simulation::Update& update : stream) {
                const AlignmentSnapshot s =
                    aligner.processUpdate(update.utterance, update.tokens, update.isFinal, update.timestamp);
                const std::int64_t d = update.delivered;
                const bool inWindow = s.committedWordIndex >= d - 3 && s.committedWordIndex <= d + 1;
                ++updates;
                committedInWindow += inWindow;
                volatileNear += std::abs(s.volatileWordIndex - d) <= 2;
                if (update.sinceResume == 0) {
                    ++steadyUpdates;
                    steadyCommittedInWindow += inWindow;
                }
                if (update.sinceResume > 0 && std::abs(s.committedWordIndex - d) <= 2 &&
                    !firstBack.contains(update.recovery)) {
                    firstBack[update.recovery] = update.sinceResume;
                }
            }
            const std::int64_t cases = stream.empty() ? 0 : stream.back().recovery + 1;
            recoveries += cases;
            for (const auto& [recovery, words] : firstBack) {
                recoveredWithin4 += words <= 4;
                recoveredWithin8 += words <= 8;
            }
        }
    }
    auto ratio = [](std::int64_t part, std::int64_t whole) {
        return whole == 0 ? 0.0 : static_cast<double>(part) / static_cast<double>(whole);
    };
    state.counters["updates"] = static_cast<double>(updates);
    state.counters["committed_in_-3..+1"] = ratio(committedInWindow, updates);
    state.counters["committed_in_-3..+1_steady"] = ratio(steadyCommittedInWindow, steadyUpdates);
    state.counters["volatile_within_2"] = ratio(volatileNear, updates);
    state.counters["recoveries"] = static_cast<double>(recoveries);
    state.counters["back_within_4_words"] = ratio(recoveredWithin4, recoveries);
    state.counters["back_within_8_words"] = ratio(recoveredWithin8, recoveries);
}
BENCHMARK(BM_TrackingQuality)->Arg(10)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

BENCHMARK_MAIN();
