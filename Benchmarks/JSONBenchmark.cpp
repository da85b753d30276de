// Reading and pretty-writing a library-sized document: 1,000 scripts with bodies of about 3.7 KB,
// about 4 MB of pretty JSON, the shape of "library.json".

#include "MorvaneCore/JSON/JSONValue.h"
#include "MorvaneCore/Platform/FileSystem.h"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace {

using morvane::JSONValue;

// Builds a body from the seed alone, so every run measures the same text. The limit of 3,700
// counts UTF-8 bytes, not characters, and the last word may pass it by a little.
std::string scriptBody(int seed) {
    static const char* const words[] = {"Welcome", "everyone,",  "today",   "we",      "look",
                                        "at",      "the",        "numbers", "—",       "café",
                                        "and/or",  "\"quoted\"", "[pause]", "**bold**"};
    std::string body = "# Section " + std::to_string(seed) + "\n\n";
    for (int i = 0; body.size() < 3700; ++i) {
        body += words[(seed + i * 7) % std::size(words)];
        // Every twelfth word ends its line, at i = 11, 23 and so on, which spreads line feeds that
        // the writer must escape through the body.
        body += (i % 12 == 11) ? "\n" : " ";
    }
    return body;
}

JSONValue library() {
    JSONValue::Array scripts;
    for (int i = 0; i < 1000; ++i) {
        char id[40];
        // The number is padded to twelve digits, so i = 7 ends in 000000000007. The id is 36
        // characters long and fits the buffer with its terminating null.
        std::snprintf(id, sizeof id, "6F9619FF-8B86-D011-B42D-%012d", i);
        scripts.push_back(JSONValue::object({
            {"body", scriptBody(i)},
            {"createdAt", "2024-03-05T07:08:09Z"},
            {"folderID", "0A1B2C3D-8B86-D011-B42D-00C04FC964FF"},
            {"id", id},
            {"isPinned", i % 10 == 0},
            {"targetWPM", 145},
            {"title", "Script number " + std::to_string(i)},
            {"updatedAt", "2024-03-06T07:08:09Z"},
        }));
    }
    return JSONValue::object({
        {"folders", JSONValue::array({JSONValue::object({{"name", "Talks"}, {"sortOrder", 0}})})},
        {"scripts", std::move(scripts)},
        {"settings", JSONValue::object({{"classicWPM", 140}, {"fontSize", 28.5}})},
    });
}

// Holds the one document that the library benchmarks share. It is built and written at the first
// call and returned by reference afterwards. Callers ask for it before their timed loop, so the
// cost of building it stays out of the results.
const std::string& libraryText() {
    static const std::string text = library().serialized(morvane::JSONWriteStyle::pretty);
    return text;
}

void parseLibrary(benchmark::State& state) {
    const std::string& text = libraryText();
    for (auto _ : state) {
        // The value is made and destroyed within the iteration, so freeing the tree is part of the
        // measured time.
        JSONValue value = JSONValue::parse(text);
        benchmark::DoNotOptimize(value);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
    // A plain counter, not a rate: it shows the document's size beside the throughput.
    state.counters["bytes"] = static_cast<double>(text.size());
}
BENCHMARK(parseLibrary)->Unit(benchmark::kMillisecond);

void writeLibraryPretty(benchmark::State& state) {
    // The tree is parsed once, ahead of the loop, which leaves the writing as the timed work.
    const JSONValue value = JSONValue::parse(libraryText());
    for (auto _ : state) {
        std::string text = value.serialized(morvane::JSONWriteStyle::pretty);
        benchmark::DoNotOptimize(text);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * libraryText().size()));
}
BENCHMARK(writeLibraryPretty)->Unit(benchmark::kMillisecond);

void writeLibraryCompact(benchmark::State& state) {
    const JSONValue value = JSONValue::parse(libraryText());
    for (auto _ : state) {
        std::string text = value.serialized();
        benchmark::DoNotOptimize(text);
    }
}
BENCHMARK(writeLibraryCompact)->Unit(benchmark::kMillisecond);

// Reading "library.json" from disk as the repository does: the file read and the parse together.
void parseLibraryFile(benchmark::State& state) {
    // mkdtemp replaces the six X characters in place, so the path must be a writable array and not
    // a pointer to a literal.
    char pattern[] = "/tmp/JSONBenchmark-XXXXXX";
    if (::mkdtemp(pattern) == nullptr) {
        state.SkipWithError("no temporary directory");
        return;
    }
    const std::filesystem::path directory = pattern;
    const std::filesystem::path file = directory / "library.json";
    // Written once as preparation. The iterations then read the same file again, so they mostly
    // measure reads from the system's file cache.
    morvane::FileSystem::writeFileAtomically(file, libraryText(), morvane::FileSystem::Durability::fast);
    for (auto _ : state) {
        JSONValue value = JSONValue::parse(morvane::FileSystem::readFile(file));
        benchmark::DoNotOptimize(value);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * libraryText().size()));
    std::filesystem::remove_all(directory);
}
BENCHMARK(parseLibraryFile)->Unit(benchmark::kMillisecond);

// A tool reply: a list of script summaries pretty-printed (about 500 KB) and embedded as one
// string, dense with quotes, line feeds and slashes that all need escapes, written compact.
void writeEscapeDenseString(benchmark::State& state) {
    JSONValue::Array summaries;
    for (int i = 0; i < 1400; ++i) {
        char id[40];
        std::snprintf(id, sizeof id, "6F9619FF-8B86-D011-B42D-%012d", i);
        summaries.push_back(JSONValue::object({
            {"folder", "Talks/2024/Spring"},
            {"id", id},
            {"isPinned", i % 10 == 0},
            {"path", "/home/user/.local/share/Morvane/Scripts/Script " + std::to_string(i) + ".md"},
            {"tags", JSONValue::array({"keynote", "draft"})},
            {"title", "Script \"number\" " + std::to_string(i)},
            {"updatedAt", "2024-03-06T07:08:09Z"},
            {"wordCount", 600 + i},
        }));
    }
    // The list is serialized first and then embedded as a string value. Quotes that were syntax in
    // the inner document become characters to escape in the outer one: each key alone brings two.
    const std::string text =
        JSONValue::object({{"scripts", std::move(summaries)}}).serialized(morvane::JSONWriteStyle::pretty);
    const JSONValue reply = JSONValue::object({
        {"id", 7},
        {"jsonrpc", "2.0"},
        {"result",
         JSONValue::object(
             {{"content", JSONValue::array({JSONValue::object({{"text", text}, {"type", "text"}})})}})},
    });
    // Lives outside the loop because the written string is gone when an iteration ends.
    std::size_t written = 0;
    for (auto _ : state) {
        std::string out = reply.serialized();
        written = out.size();
        benchmark::DoNotOptimize(out);
    }
    // Throughput counts the bytes of the text before escaping. Comparing the two counters below
    // shows how much the escapes and the surrounding reply add.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
    state.counters["text"] = static_cast<double>(text.size());
    state.counters["written"] = static_cast<double>(written);
}
BENCHMARK(writeEscapeDenseString)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
