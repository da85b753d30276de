// Reading and writing the records of a generated library of 1,000 scripts (bodies of about
// 3.7 KB, about 4 MB of pretty JSON), a few folders and the settings: the work that every request
// of the server does on the library file.
#include "MorvaneCore/JSON/JSONValue.h"
#include "MorvaneCore/Models/PrompterSettings.h"
#include "MorvaneCore/Models/ScriptDocument.h"
#include "MorvaneCore/Models/ScriptFolder.h"

#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace morvane;

// The generated data in memory. encode turns it into one JSON object with the members "folders",
// "scripts" and "settings", and decode rebuilds it from that object, so a new member has to be
// added to both.
struct Library {
    std::vector<ScriptFolder> folders;
    std::vector<ScriptDocument> scripts;
    PrompterSettings settings;
};

// Takes one 64-bit draw per byte and keeps its low 8 bits. The generator is shared with body, so
// an extra draw here changes all the data generated after it.
UUID randomUUID(std::mt19937_64& random) {
    UUID::Bytes bytes;
    for (auto& byte : bytes) {
        byte = static_cast<std::uint8_t>(random());
    }
    // These two lines set the version 4 and variant bits of a random UUID and keep the other bits:
    // 0xAB in byte 6 becomes 0x4B, 0xFF in byte 8 becomes 0xBF.
    bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40);
    bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);
    return UUID(bytes);
}

// Prose of about `size` bytes with headings, stage cues, emphasis and a little non-ASCII text.
std::string body(std::mt19937_64& random, std::size_t size) {
    static const std::vector<std::string> words = {
        "the",           "launch", "today",   "we",      "are",     "building", "a",
        "faster",        "way",    "to",      "share",   "ideas",   "with",     "everyone",
        "caf\u00E9",     "team",   "results", "and",     "plans",   "for",      "next",
        "quarter\u2014", "really", "matters", "[pause]", "**now**", "customers"};
    std::string text = "# Opening\n";
    std::size_t wordsInLine = 0;
    // The size is checked before each word, in bytes and not characters, so the text runs past
    // `size` by at most one word and its separator.
    while (text.size() < size) {
        text += words[random() % words.size()];
        if (++wordsInLine == 14) {
            // Every fourteenth word ends the line, and about one line end in six also starts a new
            // section.
            text += random() % 6 == 0 ? "\n\n## Section\n" : "\n";
            wordsInLine = 0;
        } else {
            text += ' ';
        }
    }
    return text;
}

Library generateLibrary(std::size_t scriptCount) {
    // A fixed seed and a fixed start time, not the clock, so that repeated runs measure the same
    // data.
    std::mt19937_64 random(42);
    const auto start = std::chrono::system_clock::time_point(std::chrono::seconds(1'700'000'000));
    Library library;
    for (int index = 0; index < 5; ++index) {
        library.folders.emplace_back(randomUUID(random), "Folder " + std::to_string(index), "folder",
                                     "#D97706", index, start + std::chrono::hours(index));
    }
    for (std::size_t index = 0; index < scriptCount; ++index) {
        std::optional<UUID> folder;
        // Every third script has no folder; the others take the folders in turn: script 6 has
        // none, script 7 goes to folder 7 % 5 = 2. The folders must exist by now, as their ids are
        // copied.
        if (index % 3 != 0) {
            folder = library.folders[index % library.folders.size()].id;
        }
        std::optional<ScriptDocument::TimePoint> deleted;
        // Scripts 0, 50, 100 and so on carry a deletion time, 20 of 1,000. It lies 30 days after
        // the start, while the other times of 1,000 scripts end within 17 hours.
        if (index % 50 == 0) {
            deleted = start + std::chrono::hours(24 * 30);
        }
        library.scripts.emplace_back(randomUUID(random), "Script number " + std::to_string(index),
                                     body(random, 3700), folder, index % 10 == 0,
                                     start + std::chrono::minutes(index),
                                     start + std::chrono::minutes(index + 5), deleted, 145);
    }
    library.settings.preferredMicrophoneID = "BuiltInMicrophoneDevice";
    return library;
}

std::string encode(const Library& library) {
    JSONValue::Array folders;
    folders.reserve(library.folders.size());
    for (const ScriptFolder& folder : library.folders) {
        folders.push_back(folder.toJSON());
    }
    JSONValue::Array scripts;
    scripts.reserve(library.scripts.size());
    for (const ScriptDocument& script : library.scripts) {
        scripts.push_back(script.toJSON());
    }
    // Members are moved in: an initializer list would copy every script.
    JSONValue::Object object;
    object.emplace("folders", std::move(folders));
    object.emplace("scripts", std::move(scripts));
    object.emplace("settings", library.settings.toJSON());
    return JSONValue(std::move(object)).serialized(JSONWriteStyle::pretty);
}

// Takes the value itself, not a const reference, so that the scripts can be moved out of it. It
// must have the shape that encode writes.
Library decode(JSONValue value) {
    Library library;
    JSONValue::Object& object = *value.objectValue();
    JSONValue::Array& folders = *object.at("folders").arrayValue();
    library.folders.reserve(folders.size());
    for (const JSONValue& folder : folders) {
        library.folders.push_back(ScriptFolder::fromJSON(folder));
    }
    JSONValue::Array& scripts = *object.at("scripts").arrayValue();
    library.scripts.reserve(scripts.size());
    // The loop variable is not const because each script's value is given up to fromJSON; the
    // array is not read again.
    for (JSONValue& script : scripts) {
        library.scripts.push_back(ScriptDocument::fromJSON(std::move(script)));
    }
    library.settings = PrompterSettings::fromJSON(object.at("settings"));
    return library;
}

// Built on the first call and shared by the benchmarks, hence const.
const Library& sampleLibrary() {
    static const Library library = generateLibrary(1000);
    return library;
}

const std::string& sampleText() {
    static const std::string text = encode(sampleLibrary());
    return text;
}

// JSONValue::parse and decoding of every record: reading the library file's text into records.
void BM_ReadLibraryRecords(benchmark::State& state) {
    // Fetched before the loop, so that generating and encoding the sample is not timed.
    const std::string& text = sampleText();
    for (auto _ : state) {
        // The parsed value is a temporary that goes straight into decode. Destroying the library
        // at the end of each pass is part of the measured time.
        Library library = decode(JSONValue::parse(text));
        benchmark::DoNotOptimize(library.scripts.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
    state.counters["scripts"] = static_cast<double>(sampleLibrary().scripts.size());
    state.counters["jsonBytes"] = static_cast<double>(text.size());
}

// The parse alone, to tell the reader's share from the decoders'.
void BM_ParseLibraryText(benchmark::State& state) {
    const std::string& text = sampleText();
    for (auto _ : state) {
        JSONValue value = JSONValue::parse(text);
        benchmark::DoNotOptimize(value);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

// Encoding every record and writing pretty JSON with sorted keys.
void BM_EncodeLibraryRecords(benchmark::State& state) {
    const Library& library = sampleLibrary();
    for (auto _ : state) {
        std::string text = encode(library);
        benchmark::DoNotOptimize(text.data());
    }
    // The sample text is the encoding of this same library, so its size is what each pass wrote.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * sampleText().size()));
}

// The derived texts every list reply shows for each script; titles left empty so that the
// display title comes from the body.
void BM_DisplayTitleAndPreview(benchmark::State& state) {
    // A copy, because clearing the titles in the shared library would change what the other
    // benchmarks measure.
    std::vector<ScriptDocument> scripts = sampleLibrary().scripts;
    for (ScriptDocument& script : scripts) {
        script.title.clear();
    }
    for (auto _ : state) {
        std::size_t length = 0;
        for (const ScriptDocument& script : scripts) {
            length += script.displayTitle().size() + script.previewSnippet().size();
        }
        // Using the summed lengths keeps the compiler from dropping the calls.
        benchmark::DoNotOptimize(length);
    }
}

} // namespace

// The reported times are for a pass over the whole library, not for one script.
BENCHMARK(BM_ReadLibraryRecords)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseLibraryText)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EncodeLibraryRecords)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DisplayTitleAndPreview)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
