/*
 * Puts several server processes on one storage directory at once and checks afterwards that their
 * changes add up. Each writer and the reader has a thread that drives its own child process in
 * lock step: one request line out, one reply line in. The main thread meanwhile polls the files
 * from outside. The threads share a failure list, a count of running writers and a count of list
 * calls. The writer count ends both the reader's loop and the polling, and the final totals are
 * checked after the threads are joined.
 */
#include "MorvaneCore/JSON/JSONValue.h"
#include "MorvaneCore/Models/MCPActivityState.h"
#include "MorvaneCore/Models/MCPClientConnectionRecord.h"
#include "MorvaneCore/Models/MCPScriptSnapshot.h"
#include "MorvaneCore/Platform/ChildProcess.h"
#include "MorvaneCore/Storage/PersistedLibrary.h"
#include "MorvaneCore/Storage/ScriptLibraryRepository.h"
#include "Support/TemporaryDirectory.h"

#include <atomic>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace morvane {
namespace {

using namespace std::chrono_literals;

// Bounds the writes to a server's input here; waits for a reply line or for the exit pass 20
// seconds instead.
constexpr auto replyTimeout = 10s;

// The final checks derive their totals from these two, 4 * 50 = 200 scripts, so either can be
// changed without touching them.
constexpr int writerCount = 4;
constexpr int callsPerWriter = 50;

// Uses id 0, which leaves the ids from 1 on to the tool calls. The name goes into the JSON
// unescaped, so it must hold no quote, backslash or control character.
std::string initializeLine(std::string_view clientName) {
    return R"({"jsonrpc":"2.0","id":0,"method":"initialize","params":{"protocolVersion":"2025-06-18",)"
           R"("capabilities":{},"clientInfo":{"name":")" +
           std::string(clientName) + R"(","version":"1.0"}}})" + "\n";
}

// The arguments must already be JSON text, since they are inserted as they are. The final line
// feed completes the message for the server's line framing.
std::string toolCallLine(int id, std::string_view tool, std::string_view arguments) {
    return R"({"jsonrpc":"2.0","id":)" + std::to_string(id) + R"(,"method":"tools/call","params":{"name":")" +
           std::string(tool) + R"(","arguments":)" + std::string(arguments) + "}}\n";
}

// Reads a whole file without any lock, as a reader that does not cooperate would; absent when
// the file does not exist (yet).
std::optional<std::string> readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The failures that the threads of the test collect (gtest assertions belong on the main thread).
class Failures {
public:
    void add(std::string failure) {
        std::lock_guard lock(mutex_);
        failures_.push_back(std::move(failure));
    }
    std::vector<std::string> all() const {
        // The copy is made under the lock, so the caller can walk the result without holding it.
        std::lock_guard lock(mutex_);
        return failures_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> failures_;
};

// The structured content of a successful tool reply; records a failure and gives absent otherwise.
std::optional<JSONValue> toolContent(const std::optional<std::string>& line, int id, Failures& failures,
                                     std::string_view who) {
    // Requires a result that answers this very request. A JSON-RPC error fails for want of a
    // result, and a tool error fails on isError.
    if (!line) {
        failures.add(std::string(who) + ": no reply to request " + std::to_string(id));
        return std::nullopt;
    }
    try {
        JSONValue reply = JSONValue::parse(*line);
        const JSONValue* replyID = reply.member("id");
        const JSONValue* result = reply.member("result");
        // The pointer tests come first, as the later terms dereference them. Comparing the id
        // catches replies out of step: if reply 7 came too late, call 8 would read it and fail
        // here.
        if (replyID == nullptr || *replyID != JSONValue(id) || result == nullptr ||
            result->member("isError") == nullptr || *result->member("isError") != JSONValue(false) ||
            result->member("structuredContent") == nullptr) {
            failures.add(std::string(who) + ": failed reply " + *line);
            return std::nullopt;
        }
        return *result->member("structuredContent");
    } catch (const std::exception& error) {
        failures.add(std::string(who) + ": undecodable reply " + *line + " (" + error.what() + ")");
        return std::nullopt;
    }
}

// Four servers create 50 scripts each on one library while a fifth lists the scripts without a
// pause, and the test keeps decoding the library and journal files: no change is lost, no read
// fails, and no reader ever sees a half-written file.
TEST(ConcurrentWritersTests, FourWritersAndAReaderShareOneLibrary) {
    morvane::testing::TemporaryDirectory directory;
    const std::filesystem::path storage = directory.path() / "Library";
    const std::vector<std::string> arguments = {"--storage-dir", storage.string(), "--no-notify"};
    const ScriptLibraryRepository repository(storage);

    Failures failures;
    // Set to the full count before a thread starts. Counting up from inside the writers would let
    // the reader or the polling loop see zero at the start and stop at once.
    std::atomic<int> writersRunning{writerCount};
    std::atomic<int> listReplies{0};

    std::vector<std::thread> threads;
    for (int writer = 0; writer < writerCount; ++writer) {
        // The writer number is captured by value because the loop changes it. The rest is captured
        // by reference and outlives the threads, which are joined below.
        threads.emplace_back([&, writer] {
            const std::string who = "writer-" + std::to_string(writer);
            try {
                ChildProcess server = ChildProcess::spawn(MORVANE_MCP_BINARY, arguments);
                // The initialize reply has to be read off first, or the first tool call would take
                // it for its own.
                server.writeStdin(initializeLine(who), replyTimeout);
                if (!server.readLine(20s)) {
                    failures.add(who + ": no initialize reply");
                }
                for (int call = 1; call <= callsPerWriter; ++call) {
                    const std::string title = who + "-" + std::to_string(call);
                    // In the raw string the \n stays a backslash and an n, a JSON escape, so the
                    // request remains a single line.
                    server.writeStdin(toolCallLine(call, "create_script",
                                                   R"({"title":")" + title +
                                                       R"(","body":"# Take\nWords for )" + title + R"(."})"),
                                      replyTimeout);
                    std::optional<JSONValue> created = toolContent(server.readLine(20s), call, failures, who);
                    if (created && (created->member("title") == nullptr ||
                                    *created->member("title") != JSONValue(title))) {
                        failures.add(who + ": wrong script created " + created->serialized());
                    }
                }
                // End of input is what makes the server leave its loop and exit.
                server.closeStdin();
                if (!server.waitForExit(20s)) {
                    failures.add(who + ": did not end");
                }
            } catch (const std::exception& error) {
                failures.add(who + ": " + error.what());
            }
            // Stands after the try block so that a writer that failed is counted down too;
            // otherwise the reader and the polling loop would wait for it forever.
            --writersRunning;
        });
    }
    threads.emplace_back([&] {
        try {
            ChildProcess server = ChildProcess::spawn(MORVANE_MCP_BINARY, arguments);
            server.writeStdin(initializeLine("reader"), replyTimeout);
            if (!server.readLine(20s)) {
                failures.add("reader: no initialize reply");
            }
            for (int call = 1; writersRunning.load() > 0; ++call) {
                server.writeStdin(toolCallLine(call, "list_scripts", R"({"limit":5})"), replyTimeout);
                std::optional<JSONValue> listed = toolContent(server.readLine(20s), call, failures, "reader");
                // An empty array passes, since a listing can run before the first script exists.
                if (listed &&
                    (listed->member("scripts") == nullptr || !listed->member("scripts")->arrayValue())) {
                    failures.add("reader: no scripts array " + listed->serialized());
                }
                // Counts the call even if its reply was a failure; the total is compared with the
                // journal's count for this client.
                ++listReplies;
            }
            server.closeStdin();
            server.waitForExit(20s);
        } catch (const std::exception& error) {
            failures.add(std::string("reader: ") + error.what());
        }
    });

    // Meanwhile: every version of the library and journal files that shows up must decode whole.
    int libraryReads = 0;
    int journalReads = 0;
    while (writersRunning.load() > 0) {
        if (std::optional<std::string> text = readFile(repository.libraryFileURL())) {
            try {
                // The decoded value is discarded: a cut-off file shows up as an exception from the
                // parser or from fromJSON.
                PersistedLibrary::fromJSON(JSONValue::parse(*text));
                ++libraryReads;
            } catch (const std::exception& error) {
                failures.add(std::string("library.json did not decode: ") + error.what());
            }
        }
        if (std::optional<std::string> text = readFile(storage / "mcp-activity.json")) {
            try {
                MCPActivityState::fromJSON(JSONValue::parse(*text));
                ++journalReads;
            } catch (const std::exception& error) {
                failures.add(std::string("mcp-activity.json did not decode: ") + error.what());
            }
        }
        std::this_thread::sleep_for(2ms);
    }
    // Joining comes before the checks because the threads still use the locals above, and
    // destroying a joinable std::thread terminates the process.
    for (std::thread& thread : threads) {
        thread.join();
    }

    for (const std::string& failure : failures.all()) {
        ADD_FAILURE() << failure;
    }
    // Without these a run in which nothing was read or listed would pass unnoticed.
    EXPECT_GT(libraryReads, 0);
    EXPECT_GT(journalReads, 0);
    EXPECT_GT(listReplies.load(), 0);

    // Exactly the 200 scripts, each once, each with its mirror.
    std::optional<PersistedLibrary> library = repository.load();
    ASSERT_TRUE(library.has_value());
    std::set<std::string> titles;
    std::set<UUID> ids;
    for (const ScriptDocument& script : library->scripts) {
        titles.insert(script.title);
        ids.insert(script.id);
    }
    // With 200 scripts in total and each of the 200 expected titles found below, no title can
    // occur twice.
    EXPECT_EQ(library->scripts.size(), static_cast<std::size_t>(writerCount * callsPerWriter));
    EXPECT_EQ(ids.size(), library->scripts.size());
    for (int writer = 0; writer < writerCount; ++writer) {
        for (int call = 1; call <= callsPerWriter; ++call) {
            const std::string title = "writer-" + std::to_string(writer) + "-" + std::to_string(call);
            EXPECT_EQ(titles.count(title), 1u) << title;
        }
    }
    std::size_t mirrors = 0;
    for (const auto& entry : std::filesystem::directory_iterator(repository.scriptsMirrorDirectory())) {
        mirrors += entry.path().extension() == ".md" ? 1 : 0;
    }
    EXPECT_EQ(mirrors, library->scripts.size());

    // No journal update was lost either: every writer's 50 changes are counted on its record.
    std::optional<std::string> journalText = readFile(storage / "mcp-activity.json");
    ASSERT_TRUE(journalText.has_value());
    const MCPActivityState state = MCPActivityState::fromJSON(JSONValue::parse(*journalText));
    std::map<std::string, std::int64_t> counts;
    for (const MCPClientConnectionRecord& record : state.connectedClients) {
        // Assigns rather than adds, which fits because each client name belongs to one process. A
        // name without a record reads as 0 below and fails the comparison.
        counts[record.clientName] = record.toolCallCount;
    }
    for (int writer = 0; writer < writerCount; ++writer) {
        EXPECT_EQ(counts["writer-" + std::to_string(writer)], callsPerWriter) << writer;
    }
    EXPECT_EQ(counts["reader"], listReplies.load());
    // At least 200 tool calls were made, so the expected list of activities is a bounded one,
    // unlike the per-client counts.
    EXPECT_EQ(state.recentActivities.size(), 25u);
}

} // namespace
} // namespace morvane
