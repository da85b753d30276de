// Load driver: generates script libraries of 100, 1,000 and 10,000 scripts, starts the real
// morvane-mcp on each over stdio (--no-notify) and reports the median and 99th-percentile round
// trip of every measured call. Usage: LoadDriver [size ...] (default: 100 1000 10000).
//
// The measured calls are one table (measuredCalls below); add a row to measure another tool.

#include "MorvaneCore/JSON/JSONValue.h"
#include "MorvaneCore/Models/ScriptDocument.h"
#include "MorvaneCore/Models/ScriptFolder.h"
#include "MorvaneCore/Platform/ChildProcess.h"
#include "MorvaneCore/Platform/UUID.h"
#include "MorvaneCore/Storage/PersistedLibrary.h"
#include "MorvaneCore/Storage/ScriptLibraryRepository.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace morvane {
namespace {

using SteadyClock = std::chrono::steady_clock;

// --- Library generation -----------------------------------------------------------------------

// A small deterministic generator, so that every run measures the same libraries.
class Random {
public:
    // The seed passes through one step of the generator's own recurrence, so that nearby seeds do
    // not start from nearby states.
    explicit Random(std::uint64_t seed) : state_(seed * 6364136223846793005ULL + 1442695040888963407ULL) {}
    std::uint64_t next() {
        // A linear congruential step modulo 2^64; the unsigned overflow is intended and well
        // defined. The low bits of such a state repeat after short periods, so the shift drops 33
        // of them and leaves values from 0 to 2^31 - 1.
        state_ = state_ * 6364136223846793005ULL + 1442695040888963407ULL;
        return state_ >> 33;
    }
    // Gives 0 to bound - 1. The bound must be at least 1, as it is the divisor.
    std::size_t below(std::size_t bound) { return static_cast<std::size_t>(next() % bound); }

private:
    // The whole position in the sequence. Functions take the generator by reference so that their
    // draws advance the caller's sequence; a copy would repeat the same values.
    std::uint64_t state_;
};

// "zebra" is absent on purpose of the search call: it occurs just in the closing line that
// scriptBody adds to some scripts, which keeps the number of matches predictable.
constexpr const char* vocabulary[] = {
    "welcome",  "everyone", "today",   "we",       "launch",   "the",      "new",     "product", "that",
    "changes",  "how",      "teams",   "write",    "and",      "deliver",  "their",   "stories", "with",
    "clarity",  "it",       "is",      "fast",     "simple",   "café",     "naïve",   "Zürich",  "façade",
    "déjà",     "vu",       "roadmap", "customer", "feedback", "shipping", "quality", "minutes", "second",
    "together", "growth",   "東京",    "focus",    "every",    "single",   "detail",  "matters",
};
constexpr const char* stageCues[] = {"[pause]", "[smile]", "[breathe]", "(beat)", "[advance slide]"};

// About 3.7 KB: "#" section headings, stage cues, emphasis, some non-ASCII words.
std::string scriptBody(Random& random, std::size_t number) {
    std::string body;
    body.reserve(4096);
    int section = 0;
    // The size is tested between sections, so a body ends with a complete section and passes 3,600
    // bytes by up to that section's length.
    while (body.size() < 3600) {
        body += section == 0 ? "# Opening " : "## Section ";
        // The increment comes after the heading level was chosen, so the first heading is "#
        // Opening 1" and the next "## Section 2".
        body += std::to_string(++section) + "\n";
        for (int sentence = 0; sentence < 6; ++sentence) {
            // Sentences have 8 to 15 words.
            const std::size_t length = 8 + random.below(8);
            for (std::size_t word = 0; word < length; ++word) {
                std::string text = vocabulary[random.below(std::size(vocabulary))];
                if (word == 0) {
                    // The cast to unsigned char is needed because toupper is undefined for
                    // negative values other than EOF. In the default C locale the first byte of a
                    // multi-byte word such as "東京" passes through unchanged. This must precede the
                    // emphasis step, or it would meet an asterisk.
                    text[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
                }
                if (random.below(12) == 0) {
                    text = "**" + text + "**";
                }
                body += text;
                body += word + 1 == length ? ". " : " ";
            }
            if (random.below(3) == 0) {
                body += stageCues[random.below(std::size(stageCues))];
                body += ' ';
            }
        }
        body += "\n\n";
    }
    // Numbers 0, 10, 20 and so on get the search word, so a library of 1,000 scripts holds it 100
    // times.
    if (number % 10 == 0) {
        body += "A zebra crossing closes this one.\n";
    }
    return body;
}

// Describes a library on disk, with the ids that requests choose from. The directory is not
// removed with this object; main deletes it after the server has ended.
struct GeneratedLibrary {
    std::filesystem::path directory;
    std::vector<UUID> scriptIDs;
    std::vector<UUID> activeScriptIDs; // those not in Recently Deleted, which every tool may change
};

GeneratedLibrary generateLibrary(std::size_t size) {
    // An unset and an empty TMPDIR both fall back to /tmp.
    const char* base = std::getenv("TMPDIR");
    std::string templateText =
        std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/LoadDriver-XXXXXX";
    // mkdtemp writes the final name into its argument, so the text is copied to a mutable buffer
    // that ends in a null.
    std::vector<char> buffer(templateText.begin(), templateText.end());
    buffer.push_back('\0');
    if (mkdtemp(buffer.data()) == nullptr) {
        throw std::runtime_error(std::string("mkdtemp: ") + std::strerror(errno));
    }

    GeneratedLibrary generated{buffer.data(), {}, {}};
    // Seeding with the size gives a library of one size the same texts and times in each run. The
    // ids come from UUID::random(), outside this sequence, and do not repeat.
    Random random(size);
    PersistedLibrary library;
    // A fixed moment, so that the stored times do not depend on when the driver runs.
    const auto start = std::chrono::system_clock::time_point(std::chrono::seconds(1'735'689'600));
    const char* folderNames[] = {"Keynotes", "Weekly Updates", "Product Demos", "Interviews",
                                 "Drafts",   "Social",         "Training",      "Ideas"};
    for (std::size_t index = 0; index < std::size(folderNames); ++index) {
        library.folders.emplace_back(UUID::random(), folderNames[index], "folder", "#D97706",
                                     static_cast<std::int64_t>(index), start);
    }
    for (std::size_t number = 0; number < size; ++number) {
        std::optional<UUID> folderID;
        // Every third script stays unfiled. The others take the folder at their number modulo 8:
        // script 10 goes to index 2, "Product Demos".
        if (number % 3 != 0) {
            folderID = library.folders[number % library.folders.size()].id;
        }
        // Up to about 347 days after creation, so an update never precedes it. This draw comes
        // before those for the body; swapping them would change the generated texts.
        const auto updated = start + std::chrono::minutes(static_cast<std::int64_t>(random.below(500'000)));
        std::optional<std::chrono::system_clock::time_point> deletedAt;
        // One script in 25 is deleted, beginning with number 0. A library therefore needs at least
        // two scripts before activeScript has one to choose.
        if (number % 25 == 0) {
            deletedAt = updated;
        }
        library.scripts.emplace_back(UUID::random(), "Script " + std::to_string(number) + " — Überblick",
                                     scriptBody(random, number), folderID, number % 17 == 0, start, updated,
                                     deletedAt, 120 + static_cast<std::int64_t>(number % 60));
        generated.scriptIDs.push_back(library.scripts.back().id);
        if (!deletedAt) {
            generated.activeScriptIDs.push_back(library.scripts.back().id);
        }
    }
    // Saving through the repository puts the files in the form the server loads.
    ScriptLibraryRepository(generated.directory).save(library);
    return generated;
}

// --- The server over pipes ----------------------------------------------------------------------

class Server {
public:
    explicit Server(const std::filesystem::path& storage)
        : process_(
              ChildProcess::spawn(MORVANE_MCP_BINARY, {"--storage-dir", storage.string(), "--no-notify"})) {}
    // The server ends at the end of its input, as it does for a client.
    ~Server() {
        // A destructor must not let an exception out, as that would end the program. This one may
        // also run while a failed measurement is already unwinding.
        try {
            process_.closeStdin();
            process_.waitForExit(patience);
        } catch (const std::exception&) {
            // The child process kills and reaps a server that did not end.
        }
    }
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    // Sends one line and returns the reply line.
    std::string roundTrip(const std::string& line) {
        // The line feed that ends the request is added here, so the line itself must contain none.
        // One request is outstanding at a time, and the next line read is taken as its reply.
        process_.writeStdin(line + "\n", patience);
        std::optional<std::string> reply = process_.readLine(patience);
        if (!reply) {
            throw std::runtime_error("server output ended");
        }
        // Moves the text out of the optional, which spares a copy of what may be a long reply
        // inside the timed span.
        return std::move(*reply);
    }

private:
    // Far beyond the slowest call at 10,000 scripts: a server that stops answering fails the run.
    static constexpr auto patience = std::chrono::seconds(120);

    ChildProcess process_;
};

// --- Measured calls -------------------------------------------------------------------------------

std::string toolCall(std::string_view tool, const std::string& arguments) {
    // The arguments are pasted in as they stand, so they must already be valid JSON. The id can be
    // the same for all calls because replies are matched by order, not by id.
    return R"({"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":")" + std::string(tool) +
           R"(","arguments":)" + arguments + "}}";
}
std::string resourceRead(const std::string& uri) {
    return R"({"jsonrpc":"2.0","id":2,"method":"resources/read","params":{"uri":")" + uri + "\"}}";
}

struct MeasuredCall {
    std::string name;
    // The request line of one iteration; `pick` chooses a script id of the library.
    std::function<std::string(const GeneratedLibrary& library, Random& pick)> request;
    // Milliseconds that the median round trip must not exceed at 1,000 scripts; absent: no target.
    std::optional<double> targetAt1000;
};

const UUID& anyScript(const GeneratedLibrary& library, Random& pick) {
    return library.scriptIDs[pick.below(library.scriptIDs.size())];
}
const UUID& activeScript(const GeneratedLibrary& library, Random& pick) {
    return library.activeScriptIDs[pick.below(library.activeScriptIDs.size())];
}

// The order of the rows matters. Reading tools come first and see the library at its generated
// size; create_script then adds one script per call, warm-up included, so update_script and
// edit_script work on 101 more scripts after a run of 100 iterations.
const std::vector<MeasuredCall>& measuredCalls() {
    static const std::vector<MeasuredCall> calls = {
        {"list_scripts", [](const GeneratedLibrary&, Random&) { return toolCall("list_scripts", "{}"); },
         20.0},
        {"search_scripts",
         [](const GeneratedLibrary&, Random&) { return toolCall("search_scripts", R"({"query":"zebra"})"); },
         30.0},
        {"get_script",
         [](const GeneratedLibrary& library, Random& pick) {
             return toolCall("get_script",
                             R"({"script_id":")" + anyScript(library, pick).uuidString() + "\"}");
         },
         5.0},
        {"analyze_script",
         [](const GeneratedLibrary& library, Random& pick) {
             return toolCall("analyze_script",
                             R"({"script_id":")" + anyScript(library, pick).uuidString() + "\"}");
         },
         std::nullopt},
        {"list_folders", [](const GeneratedLibrary&, Random&) { return toolCall("list_folders", "{}"); },
         std::nullopt},
        {"resources/read summary",
         [](const GeneratedLibrary&, Random&) { return resourceRead("morvane://library/summary"); },
         std::nullopt},
        {"resources/read scripts",
         [](const GeneratedLibrary&, Random&) { return resourceRead("morvane://scripts"); }, std::nullopt},
        {"resources/read script",
         [](const GeneratedLibrary& library, Random& pick) {
             return resourceRead("morvane://scripts/" + anyScript(library, pick).uuidString());
         },
         std::nullopt},
        // The changing tools: each call is one durable library write with its mirror sync and its
        // journal entry. The library grows by one script per create_script call.
        {"create_script",
         [](const GeneratedLibrary&, Random& pick) {
             // The body contains line feeds, so it goes through JSONValue to be escaped; the other
             // requests insert values that need no escaping. The number 1 is no multiple of ten,
             // so new scripts do not add matches for the search.
             JSONValue arguments =
                 JSONValue::object({{"title", "Fresh take"}, {"body", scriptBody(pick, 1)}});
             return toolCall("create_script", arguments.serialized());
         },
         30.0},
        {"update_script",
         [](const GeneratedLibrary& library, Random& pick) {
             return toolCall("update_script", R"({"script_id":")" + activeScript(library, pick).uuidString() +
                                                  R"(","title":"Retitled )" +
                                                  std::to_string(pick.below(1000)) +
                                                  R"(","target_wpm":150})");
         },
         30.0},
        {"edit_script",
         [](const GeneratedLibrary& library, Random& pick) {
             return toolCall("edit_script", R"({"script_id":")" + activeScript(library, pick).uuidString() +
                                                R"(","operation":"append_text","text":"One more line."})");
         },
         30.0},
    };
    return calls;
}

struct Figures {
    double median = 0;
    double p99 = 0;
};

Figures measure(Server& server, const GeneratedLibrary& library, const MeasuredCall& call, int iterations) {
    // Each call starts from the same seed, so get_script and analyze_script ask for the same
    // scripts in the same order.
    Random pick(42);
    std::vector<double> samples;
    samples.reserve(static_cast<std::size_t>(iterations));
    server.roundTrip(call.request(library, pick)); // warm the page cache and the allocator
    for (int iteration = 0; iteration < iterations; ++iteration) {
        // The request is built before the clock starts. For create_script this leaves out the
        // making of a whole body.
        const std::string line = call.request(library, pick);
        const SteadyClock::time_point start = SteadyClock::now();
        const std::string reply = server.roundTrip(line);
        samples.push_back(std::chrono::duration<double, std::milli>(SteadyClock::now() - start).count());
        // Checked after the sample is taken, so the scan is not timed. A failed tool reports
        // isError within its result, a failed request an error object; the patterns match JSON
        // written without spaces. Either one ends the run, as a quick failure would pass for a
        // quick call.
        if (reply.find("\"isError\":true") != std::string::npos ||
            reply.find("\"error\":{") != std::string::npos) {
            throw std::runtime_error(call.name + " failed: " + reply.substr(0, 300));
        }
    }
    std::sort(samples.begin(), samples.end());
    auto percentile = [&](double fraction) {
        // Nearest rank, counted from 1: with 100 samples the median is the 50th and p99 the 99th.
        // With 20 samples 0.99 gives 19.8, rounded up to 20, so p99 is the slowest call. The
        // samples must be sorted and not empty.
        const auto rank = static_cast<std::size_t>(std::ceil(fraction * static_cast<double>(samples.size())));
        return samples[std::clamp<std::size_t>(rank, 1, samples.size()) - 1];
    };
    return {percentile(0.5), percentile(0.99)};
}

} // namespace
} // namespace morvane

int main(int argc, char** argv) {
    using namespace morvane;
    std::vector<std::size_t> sizes;
    for (int index = 1; index < argc; ++index) {
        // Text that does not start with a number makes stoul throw.
        sizes.push_back(static_cast<std::size_t>(std::stoul(argv[index])));
    }
    if (sizes.empty()) {
        sizes = {100, 1000, 10000};
    }

    std::map<std::size_t, std::map<std::string, Figures>> results;
    for (std::size_t size : sizes) {
        const SteadyClock::time_point generationStart = SteadyClock::now();
        GeneratedLibrary library = generateLibrary(size);
        std::printf("library of %zu scripts: %.1f MB, generated in %.1f s\n", size,
                    static_cast<double>(std::filesystem::file_size(library.directory / "library.json")) / 1e6,
                    std::chrono::duration<double>(SteadyClock::now() - generationStart).count());
        {
            // The inner scope ends the server before its directory is removed below; otherwise it
            // could still be using the files.
            Server server(library.directory);
            // The handshake comes before any tool call. Its reply is read, so that it cannot be
            // taken for the answer to the first measured request.
            server.roundTrip(R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":)"
                             R"("2025-06-18","capabilities":{},"clientInfo":{"name":"load-driver"}}})");
            const int iterations = size >= 10000 ? 20 : 100;
            for (const MeasuredCall& call : measuredCalls()) {
                Figures figures = measure(server, library, call, iterations);
                results[size][call.name] = figures;
                std::printf("  %-24s median %9.2f ms   p99 %9.2f ms   (%d calls)\n", call.name.c_str(),
                            figures.median, figures.p99, iterations);
                // Shows progress at once even when the output goes to a file or pipe, where it
                // would otherwise be held back.
                std::fflush(stdout);
            }
        }
        std::filesystem::remove_all(library.directory);
    }

    // Targets: the 1,000-script medians, and 10,000 scripts no worse than 11 times 1,000.
    bool allMet = true;
    // Without a run at 1,000 scripts no target is checked and the exit status is 0. count() is
    // used because operator[] would insert an empty entry.
    if (results.count(1000) != 0) {
        for (const MeasuredCall& call : measuredCalls()) {
            const Figures& at1000 = results[1000][call.name];
            if (call.targetAt1000) {
                const bool met = at1000.median <= *call.targetAt1000;
                allMet = allMet && met;
                std::printf("%s %-24s 1,000 scripts: median %.2f ms, target %.0f ms\n", met ? "MET " : "MISS",
                            call.name.c_str(), at1000.median, *call.targetAt1000);
            }
            if (results.count(10000) != 0) {
                // Ten times the scripts should cost about ten times as much for linear work; the
                // limit of 11 leaves a tenth for noise. Medians of 4 ms and 44 ms give 11.0 and
                // still pass.
                const double ratio = results[10000][call.name].median / at1000.median;
                const bool met = ratio <= 11.0;
                allMet = allMet && met;
                std::printf("%s %-24s 10,000 / 1,000 scripts: %.1f times\n", met ? "MET " : "MISS",
                            call.name.c_str(), ratio);
            }
        }
    }
    // One missed target is enough for exit status 1, so a script can use the driver as a check.
    return allMet ? 0 : 1;
}
