// The workspace store on a generated library of 1,000 scripts with bodies of about 3.7 KB: a
// sidebar query with a search, an unforced reload of an unchanged file, and an immediate save that
// merges one change another process wrote meanwhile.
#include "GeneratedLibrary.h"
#include "MorvaneCore/Workspace/ScriptStore.h"
#include "ScratchDirectory.h"

#include <benchmark/benchmark.h>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <stdexcept>
#include <string>

namespace {

using namespace morvane;

constexpr int scriptCount = 1000;
constexpr std::size_t bodyBytes = 3700;

using morvane::benchmarks::ScratchDirectory;

// Mostly ASCII prose, as users type it; one script in ten carries accented words and dashes.
std::string generatedBody(std::mt19937& random, bool accented) {
    static const char* const words[] = {
        "the",    "teleprompter", "script",   "reads", "smoothly", "while",   "speaker",   "looks",  "at",
        "camera", "and",          "audience", "2025",  "keynote",  "roadmap", "quarterly", "launch", "notes"};
    std::uniform_int_distribution<std::size_t> pick(0, std::size(words) - 1);
    std::string body = "# Opening\n\n";
    while (body.size() < bodyBytes) {
        for (int word = 0; word < 12; ++word) {
            body.append(words[pick(random)]).push_back(' ');
        }
        body.append(accented && random() % 4 == 0 ? "café — résumé.\n" : ".\n");
        if (random() % 6 == 0) {
            body.append("\n## Section [pause]\n\n");
        }
    }
    return body;
}

PersistedLibrary generatedLibrary() {
    std::mt19937 random(1234);
    return benchmarks::generatedLibrary(scriptCount, [&](int index) {
        return benchmarks::GeneratedScript{"Episode " + std::to_string(index) + ": Launch / Q&A",
                                           generatedBody(random, index % 10 == 0),
                                           std::chrono::seconds(index), 145};
    });
}

// One library directory with the generated library and a store on it, shared by the benchmarks.
struct StoreOnDisk {
    ScratchDirectory directory;
    ManualMainQueue queue;
    std::shared_ptr<ScriptStore> store;
    ScriptLibraryRepository otherProcess{directory.path()};

    StoreOnDisk() {
        otherProcess.save(generatedLibrary());
        store = ScriptStore::create(directory.path(), false, queue);
        if (store->scripts().size() != scriptCount) {
            throw std::runtime_error("the generated library did not load");
        }
    }
};

StoreOnDisk& storeOnDisk() {
    static StoreOnDisk instance;
    return instance;
}

void BM_SidebarQueryWithSearch(benchmark::State& state, const char* query) {
    ScriptStore& store = *storeOnDisk().store;
    std::size_t found = 0;
    for (auto _ : state) {
        const auto list = store.scripts(SidebarCollection::allScripts(), query);
        found = list.size();
        benchmark::DoNotOptimize(list.data());
    }
    state.counters["found"] = static_cast<double>(found);
}
BENCHMARK_CAPTURE(BM_SidebarQueryWithSearch, matchingSome, "Episode 12")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SidebarQueryWithSearch, matchingNone, "Quarterly Roadmaps")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SidebarQueryWithSearch, accentedMatchingNone, "résumés")->Unit(benchmark::kMillisecond);

void BM_UnforcedReloadOfUnchangedFile(benchmark::State& state) {
    ScriptStore& store = *storeOnDisk().store;
    store.saveImmediately();
    for (auto _ : state) {
        benchmark::DoNotOptimize(store.reloadFromDiskIfNeeded(false));
    }
}
BENCHMARK(BM_UnforcedReloadOfUnchangedFile)->Unit(benchmark::kMicrosecond);

// Each iteration: another process retitles one script (not timed), then the store saves an edit of
// another script, merging the foreign change (timed: lock, read, merge, write, fsync, mirror sync).
void BM_SaveImmediatelyMergingOneForeignChange(benchmark::State& state) {
    StoreOnDisk& onDisk = storeOnDisk();
    ScriptStore& store = *onDisk.store;
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        ++round;
        onDisk.otherProcess.mutate([&](PersistedLibrary& library) {
            library.scripts[static_cast<std::size_t>(round % 500)].title =
                "Retitled by AI " + std::to_string(round);
        });
        const UUID edited = store.scripts()[static_cast<std::size_t>(500 + round % 400)].id;
        store.setScripts([&] {
            std::vector<ScriptDocument> scripts = store.scripts();
            scripts[static_cast<std::size_t>(500 + round % 400)].body += " typed";
            return scripts;
        }());
        state.ResumeTiming();
        store.saveImmediately();
        benchmark::DoNotOptimize(edited);
    }
    if (store.scripts()[static_cast<std::size_t>(round % 500)].title.rfind("Retitled by AI", 0) != 0) {
        state.SkipWithError("the foreign change was not merged");
    }
}
BENCHMARK(BM_SaveImmediatelyMergingOneForeignChange)->Unit(benchmark::kMillisecond)->Iterations(30);

} // namespace

BENCHMARK_MAIN();
