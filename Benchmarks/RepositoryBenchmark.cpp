// The repository's hot paths on a generated library of 1,000 scripts (about 4 MB): load, and a
// mutate that adds one script with the durable write and a mirror sync in which only the new
// script's mirror changes.
#include "GeneratedLibrary.h"
#include "MorvaneCore/Storage/ScriptLibraryRepository.h"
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
constexpr std::size_t bodyBytes = 4000;

using morvane::benchmarks::ScratchDirectory;

// Sentences of twelve words are added until the body reaches bodyBytes. The size is tested only
// between sentences, so a body ends a little over 4,000 bytes and no sentence is cut short. The
// text depends on the state of the caller's generator, which each call moves on.
std::string generatedBody(std::mt19937& random) {
    static const char* const words[] = {"the",     "teleprompter", "script", "reads",  "smoothly", "while",
                                        "speaker", "looks",        "at",     "camera", "and",      "audience",
                                        "2025",    "keynote",      "café",   "—",      "launch",   "/notes"};
    std::uniform_int_distribution<std::size_t> pick(0, std::size(words) - 1);
    std::string body = "# Opening\n\n";
    while (body.size() < bodyBytes) {
        for (int word = 0; word < 12; ++word) {
            body.append(words[pick(random)]).push_back(' ');
        }
        body.append(".\n");
        if (random() % 6 == 0) {
            body.append("\n## Section\n\n");
        }
    }
    return body;
}

PersistedLibrary generatedLibrary() {
    // The fixed seed makes each call build the same library, so runs can be compared. The one
    // generator runs on through all the scripts, which is why their bodies still differ from one
    // another.
    std::mt19937 random(1234);
    return benchmarks::generatedLibrary(scriptCount, [&](int index) {
        // Indexes 0, 7, 14 and so on get a title with characters outside ASCII; the others get a
        // colon, a slash and an ampersand, so both kinds of title are in the library.
        std::string title = index % 7 == 0 ? "Présentation n° " + std::to_string(index)
                                           : "Episode " + std::to_string(index) + ": Launch / Q&A";
        return benchmarks::GeneratedScript{std::move(title), generatedBody(random), std::chrono::seconds(0),
                                           150};
    });
}

void BM_Load(benchmark::State& state) {
    ScratchDirectory directory;
    const ScriptLibraryRepository repository(directory.path());
    repository.save(generatedLibrary());
    const auto bytes = std::filesystem::file_size(repository.libraryFileURL());
    for (auto _ : state) {
        auto library = repository.load();
        // A load that fails or comes back short could be much faster than a full one, so the run
        // is marked as an error instead of being reported as a time.
        if (!library || library->scripts.size() != scriptCount) {
            state.SkipWithError("load failed");
            return;
        }
        benchmark::DoNotOptimize(library);
    }
    state.counters["libraryBytes"] = static_cast<double>(bytes);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_Load)->Unit(benchmark::kMillisecond);

void BM_MutateAddOneScript(benchmark::State& state) {
    ScratchDirectory directory;
    const ScriptLibraryRepository repository(directory.path());
    repository.save(generatedLibrary());
    std::mt19937 random(99);
    const auto now = std::chrono::system_clock::now();
    int added = 0;
    for (auto _ : state) {
        // Making the body and the id is kept out of the measured time. The copy of the script into
        // the library, inside the mutate below, is measured.
        state.PauseTiming();
        ScriptDocument script(UUID::random(), "Added " + std::to_string(added++), generatedBody(random),
                              std::nullopt, false, now, now, std::nullopt, 150);
        state.ResumeTiming();
        // The callback changes the library in place, and what it returns becomes the result of
        // mutate: 1,001 on the first round.
        const std::size_t count = repository.mutate([&](PersistedLibrary& library) {
            library.scripts.push_back(script);
            return library.scripts.size();
        });
        benchmark::DoNotOptimize(count);
    }
    state.counters["scriptsAtEnd"] = static_cast<double>(scriptCount + added);
}
// The library grows by one script a round and is never reset, so the fixed count pins the growth
// to 1,000 up to 1,100 scripts; a count that varied with speed would change the work being
// measured.
BENCHMARK(BM_MutateAddOneScript)->Unit(benchmark::kMillisecond)->Iterations(100);

void BM_FileFingerprint(benchmark::State& state) {
    ScratchDirectory directory;
    const ScriptLibraryRepository repository(directory.path());
    repository.save(PersistedLibrary{});
    for (auto _ : state) {
        benchmark::DoNotOptimize(repository.currentFileFingerprint());
    }
}
BENCHMARK(BM_FileFingerprint)->Unit(benchmark::kMicrosecond);

void BM_SanitizeFilenameSlug(benchmark::State& state) {
    const std::string ascii = "Episode 42: Launch / Q&A -- final cut";
    const std::string accented = "Présentation n° 42 — Café Déjà Vu";
    for (auto _ : state) {
        // Both slugs are made in each iteration, so the reported time is the sum of the two calls.
        benchmark::DoNotOptimize(ScriptLibraryRepository::sanitizeFilenameSlug(ascii));
        benchmark::DoNotOptimize(ScriptLibraryRepository::sanitizeFilenameSlug(accented));
    }
}
BENCHMARK(BM_SanitizeFilenameSlug)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
