// Speed of the script index and the aligner, and how well the aligner follows a simulated
// speaker (RecognizerSimulator.h) through a 2,000-word script with 10% noise.

#include "MorvaneCore/Alignment/ScriptAligner.h"
#include "MorvaneCore/Alignment/ScriptIndex.h"
#include "RecognizerSimulator.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <map>
#include <string>
#include <vector>

namespace {

using namespace morvane;

// Makes the script of a given length on the first request and hands out the stored one afterwards.
// The returned reference stays valid when other lengths are added, because a std::map does not
// move its elements.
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

// Takes the values by copy, because sorting must not reorder the caller's samples. An empty list
// gives 0.
double percentile(std::vector<double> values, double fraction) {
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    // Rounds to the nearest rank instead of interpolating: for five values, 0.5 gives 0.5 * 4 +
    // 0.5 = 2.5, cut to index 2, the middle one, and 0.99 gives 4.46, cut to index 4, the largest.
    const auto at = static_cast<std::size_t>(fraction * static_cast<double>(values.size() - 1) + 0.5);
    return values[std::min(at, values.size() - 1)];
}

// The clock has no useful zero point of its own here; only the difference between two readings on
// the same thread means anything.
double threadSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// Every update of a simulated reading, timed one by one: on the wall clock, and in the thread's
// CPU time, which leaves out the time the thread waits for a core on a busy machine.
void BM_ProcessUpdateLatency(benchmark::State& state) {
    const ScriptIndex index = ScriptIndex::build(script(2000));
    simulation::Options options;
    const std::vector<simulation::Update> updates = simulation::simulate(index, options);
    std::vector<double> wall;
    std::vector<double> cpu;
    // The 5 matches the Iterations(5) of the registration below, so the vectors do not reallocate
    // in the middle of a reading. Change both together.
    wall.reserve(updates.size() * 5);
    cpu.reserve(updates.size() * 5);
    for (auto _ : state) {
        // A fresh aligner for each pass, so that all five passes replay the same updates from the
        // same starting state.
        ScriptAligner aligner(index, 0, 150);
        for (const simulation::Update& update : updates) {
            // The CPU clock is read outside the pair of wall clock readings. The wall figure is
            // therefore free of the cost of reading the CPU clock, while the CPU figure includes
            // the two wall clock readings.
            const double cpuStart = threadSeconds();
            const auto start = std::chrono::steady_clock::now();
            AlignmentSnapshot snapshot =
                aligner.processUpdate(update.utterance, update.tokens, update.isFinal, update.timestamp);
            const auto stop = std::chrono::steady_clock::now();
            const double cpuStop = threadSeconds();
            benchmark::DoNotOptimize(snapshot);
            wall.push_back(std::chrono::duration<double, std::micro>(stop - start).count());
            cpu.push_back((cpuStop - cpuStart) * 1e6);
        }
    }
    state.counters["updates"] = static_cast<double>(updates.size());
    state.counters["median_us"] = percentile(wall, 0.5);
    state.counters["p99_us"] = percentile(wall, 0.99);
    // A fraction of 1.0 gives (n - 1) + 0.5, cut to n - 1, which is the slowest update.
    state.counters["max_us"] = percentile(wall, 1.0);
    state.counters["cpu_median_us"] = percentile(cpu, 0.5);
    state.counters["cpu_p99_us"] = percentile(cpu, 0.99);
}
BENCHMARK(BM_ProcessUpdateLatency)->Unit(benchmark::kMillisecond)->Iterations(5);

// Tier 3 over the whole script: the aligner is off the script with more than 10 misses, and every
// update brings one more final word. The words alternate between the two of the script's most
// frequent bigram, so that both bigrams of every spoken triple seed as many ends as any can.
void BM_Tier3WholeScript(benchmark::State& state) {
    const ScriptIndex index = ScriptIndex::build(script(10000));
    ScriptAligner aligner(index, 0, 150);
    const std::vector<std::string> lost{"zebra",  "giraffe", "walrus", "cactus", "yogurt", "violin",
                                        "marble", "pillow",  "jacket", "banana", "kitten", "puppy"};
    double clock = 1;
    for (const std::string& word : lost) {
        // Each word is an utterance of its own, under a new id, final at once and 0.4 s after the
        // one before. The first arrives at 1.4, since the clock is advanced before it is passed.
        aligner.processUpdate(UUID::random(), {RecognizedToken{word, true, {}, {}, {}}}, true, clock += 0.4);
    }
    // Without the hold the loop below would time some other path through the aligner, so the
    // benchmark stops with an error before anything is measured.
    if (aligner.snapshot().state != AlignmentState::offScriptHold) {
        state.SkipWithError("the aligner did not reach offScriptHold");
        return;
    }
    std::string frequent;
    std::size_t occurrences = 0;
    for (const auto& [key, starts] : index.bigramIndex) {
        // Keys without a space are passed over, because the key is split into two words below. The
        // strict comparison keeps the first key met among equally frequent ones.
        if (starts.size() > occurrences && key.find(' ') != std::string::npos) {
            frequent = key;
            occurrences = starts.size();
        }
    }
    const std::vector<std::string> words{frequent.substr(0, frequent.find(' ')),
                                         frequent.substr(frequent.find(' ') + 1)};
    std::size_t next = 0;
    std::int64_t stillLost = 0;
    for (auto _ : state) {
        const AlignmentSnapshot snapshot = aligner.processUpdate(
            UUID::random(), {RecognizedToken{words[next++ % words.size()], true, {}, {}, {}}}, true,
            clock += 0.4);
        stillLost += snapshot.state == AlignmentState::offScriptHold ? 1 : 0;
    }
    state.SetLabel("\"" + frequent + "\" x" + std::to_string(occurrences));
    state.counters["tokens"] = static_cast<double>(index.tokens.size());
    // kAvgIterations divides the sum by the number of iterations: 1 means that every measured
    // update left the aligner in offScriptHold, and anything lower that some updates were timed on
    // a different path.
    state.counters["still_lost"] =
        benchmark::Counter(static_cast<double>(stillLost), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_Tier3WholeScript)->Unit(benchmark::kMicrosecond);

// The quality figures over several simulated readings (seeds 1 to 10). A recovery counts as back
// at the first update, within the first 8 script words after it, whose committed word lies within
// 2 words of the delivered one; "and tracking" also asks that the aligner has left offScriptHold.
void BM_TrackingQuality(benchmark::State& state) {
    const ScriptIndex index = ScriptIndex::build(script(2000));
    const double noise = static_cast<double>(state.range(0)) / 100.0;
    std::int64_t updates = 0;
    std::int64_t committedInWindow = 0;
    std::int64_t volatileNear = 0;
    std::int64_t steadyUpdates = 0;
    std::int64_t steadyCommittedInWindow = 0;
    // Tallies for one kind of recovery. `cases` is the denominator of the ratios reported at the
    // end; the other fields count the recoveries that met each limit.
    struct Recoveries {
        std::int64_t cases = 0;
        std::int64_t within4 = 0;
        std::int64_t within8 = 0;
        std::int64_t trackingWithin4 = 0;
    };
    Recoveries passages;
    Recoveries jumps;
    for (auto _ : state) {
        for (std::uint32_t seed = 1; seed <= 10; ++seed) {
            simulation::Options options;
            options.noise = noise;
            options.seed = seed;
            const std::vector<simulation::Update> stream = simulation::simulate(index, options);
            ScriptAligner aligner(index, 0, 150);
            // These maps are keyed by the recovery number and made anew for each seed, so equal
            // numbers in two readings do not mix. isJump gets an entry for each recovery met,
            // including those from which the aligner never came back, so they still count as
            // cases.
            std::map<std::int64_t, bool> isJump;
            std::map<std::int64_t, std::int64_t> back;         // recovery -> script words until back
            std::map<std::int64_t, std::int64_t> backTracking; // ... and out of offScriptHold
            for (const simulation::Update& update : stream) {
                const AlignmentSnapshot s =
                    aligner.processUpdate(update.utterance, update.tokens, update.isFinal, update.timestamp);
                const std::int64_t d = update.delivered;
                // The window is lopsided: up to three words behind the delivered word but only one
                // ahead. For a delivered word of 100, commits from 97 to 101 count.
                const bool inWindow = s.committedWordIndex >= d - 3 && s.committedWordIndex <= d + 1;
                ++updates;
                committedInWindow += inWindow;
                volatileNear += std::abs(s.volatileWordIndex - d) <= 2;
                // An update with sinceResume of 0 belongs to no recovery. It counts for the steady
                // figures and must skip the rest, or it would be entered in the maps as a
                // recovery.
                if (update.sinceResume == 0) {
                    ++steadyUpdates;
                    steadyCommittedInWindow += inWindow;
                    continue;
                }
                isJump[update.recovery] = update.afterJump;
                if (std::abs(s.committedWordIndex - d) <= 2) {
                    // try_emplace leaves an existing entry alone, so the first return is the one
                    // kept: if the commit is near at 3 words and again at 5, the value stays 3.
                    back.try_emplace(update.recovery, update.sinceResume);
                    // The committed word can be near while the state is still offScriptHold, so
                    // this entry may come later than the one in `back`, or not at all.
                    if (s.state != AlignmentState::offScriptHold) {
                        backTracking.try_emplace(update.recovery, update.sinceResume);
                    }
                }
            }
            for (const auto& [recovery, jump] : isJump) {
                Recoveries& kind = jump ? jumps : passages;
                ++kind.cases;
                const auto found = back.find(recovery);
                kind.within4 += found != back.end() && found->second <= 4;
                // Being in `back` is the whole condition. Only updates with a nonzero sinceResume
                // can put an entry there, so the simulator sets how far after the resume a return
                // still counts.
                kind.within8 += found != back.end();
                const auto tracking = backTracking.find(recovery);
                kind.trackingWithin4 += tracking != backTracking.end() && tracking->second <= 4;
            }
        }
    }
    // A kind of recovery that never occurred gives 0 instead of a division by zero, so read a
    // ratio of 0 together with its count of cases.
    auto ratio = [](std::int64_t part, std::int64_t whole) {
        return whole == 0 ? 0.0 : static_cast<double>(part) / static_cast<double>(whole);
    };
    state.counters["updates"] = static_cast<double>(updates);
    state.counters["committed_in_-3..+1"] = ratio(committedInWindow, updates);
    state.counters["committed_in_-3..+1_steady"] = ratio(steadyCommittedInWindow, steadyUpdates);
    state.counters["volatile_within_2"] = ratio(volatileNear, updates);
    state.counters["recoveries"] = static_cast<double>(passages.cases + jumps.cases);
    state.counters["back_within_4_words"] =
        ratio(passages.within4 + jumps.within4, passages.cases + jumps.cases);
    state.counters["passages"] = static_cast<double>(passages.cases);
    state.counters["passage_back_within_4"] = ratio(passages.within4, passages.cases);
    state.counters["passage_back_tracking_within_4"] = ratio(passages.trackingWithin4, passages.cases);
    state.counters["jumps"] = static_cast<double>(jumps.cases);
    state.counters["jump_back_within_4"] = ratio(jumps.within4, jumps.cases);
    state.counters["jump_back_within_8"] = ratio(jumps.within8, jumps.cases);
}
// The argument is the noise in percent: 10 becomes 0.1, and 0 is a reading without noise. One
// iteration already covers all ten seeds; the totals are not reset between iterations, so more of
// them would multiply the plain counts such as "updates".
BENCHMARK(BM_TrackingQuality)->Arg(10)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

BENCHMARK_MAIN();
