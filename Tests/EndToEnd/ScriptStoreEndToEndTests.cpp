/*
 * Runs a `ScriptStore` inside the test process and a spawned server process on one temporary
 * library directory, and interleaves their edits. Server calls block until the reply line has
 * arrived, so the order of changes is fixed, while the store's saves get their turn when the test
 * runs the main queue. The store hears of the server's changes from the disk, through explicit
 * reloads, because the server is started without notifications. At the end a separate repository
 * object reads the library back, and the file, the store's memory and the Markdown mirrors are
 * compared with each other and with the expected merge.
 */
#include "MorvaneCore/JSON/JSONValue.h"
#include "MorvaneCore/Platform/ChildProcess.h"
#include "MorvaneCore/Platform/FileSystem.h"
#include "MorvaneCore/Platform/MainQueue.h"
#include "MorvaneCore/Workspace/ScriptStore.h"
#include "Support/TemporaryDirectory.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <string>

namespace morvane {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// One MCP session with a real server on the library directory.
class Server {
public:
    // A constructor cannot use googletest's fatal assertions, so a missing initialize reply is
    // reported by an exception, which ends the test before any tool is called.
    explicit Server(const fs::path& storage)
        : process_(
              ChildProcess::spawn(MORVANE_MCP_BINARY, {"--storage-dir", storage.string(), "--no-notify"})) {
        // The adjacent literals join into a single line, and the newline at its end completes the
        // message. Id 0 is used here, so the tool calls can count from 1.
        process_.writeStdin(
            R"({"jsonrpc":"2.0","id":0,"method":"initialize","params":{"protocolVersion":)"
            R"("2025-06-18","capabilities":{},"clientInfo":{"name":"e2e-agent","version":"1"}}})"
            "\n",
            20s);
        // Reading the reply also removes it from the output. Left unread, it would be taken for
        // the reply to the first tool call.
        if (!process_.readLine(20s)) {
            throw std::runtime_error("no initialize reply");
        }
    }

    // Calls a tool and returns its structured content; fails the test on an error.
    JSONValue call(std::string_view tool, const JSONValue& arguments) {
        // Incremented before use, so the first call has id 1. The id in the reply is not compared:
        // replies are matched to calls by reading exactly one line per request.
        const int id = ++lastID_;
        // The tool name goes in unescaped, so it must be plain text without quotes or backslashes.
        // The arguments are serialized JSON and must contain no raw line break, since a newline
        // ends the message.
        process_.writeStdin(R"({"jsonrpc":"2.0","id":)" + std::to_string(id) +
                                R"(,"method":"tools/call","params":{"name":")" + std::string(tool) +
                                R"(","arguments":)" + arguments.serialized() + "}}\n",
                            20s);
        const std::optional<std::string> line = process_.readLine(20s);
        if (!line) {
            ADD_FAILURE() << tool << ": no reply";
            return JSONValue();
        }
        const JSONValue reply = JSONValue::parse(*line);
        const JSONValue* result = reply.member("result");
        // Presence is tested before each dereference, so the order of these conditions matters. A
        // JSON-RPC error has no "result" and a failed tool call has "isError" true; both end up
        // here, and so does a reply that lacks "isError" altogether.
        if (result == nullptr || result->member("isError") == nullptr ||
            *result->member("isError") != JSONValue(false) ||
            result->member("structuredContent") == nullptr) {
            ADD_FAILURE() << tool << " failed: " << *line;
            return JSONValue();
        }
        // Returned by value, because `reply` owns the content and ends with this call.
        return *result->member("structuredContent");
    }

private:
    ChildProcess process_;
    int lastID_ = 0;
};

// An id that is absent or not a string gives an empty string and does not fail the test by itself.
std::string idText(const JSONValue& content) {
    const JSONValue* id = content.member("id");
    return id != nullptr && id->stringValue() != nullptr ? *id->stringValue() : std::string();
}

// The reference points into `scripts`, so the vector must outlive it and stay unmodified; the test
// passes the loaded library, which it keeps to the end. A missing script throws, since there would
// be nothing to refer to.
const ScriptDocument& scriptWithID(const std::vector<ScriptDocument>& scripts, UUID id) {
    const auto found =
        std::find_if(scripts.begin(), scripts.end(), [&](const ScriptDocument& s) { return s.id == id; });
    if (found == scripts.end()) {
        throw std::runtime_error("no script " + id.uuidString());
    }
    return *found;
}

// The application's store types into scripts (debounced saves on a real main queue) and files,
// pins and creates, while an AI client creates, retitles, edits, moves and pins scripts and creates a
// folder through a real morvane-mcp on the same library, some of them the scripts the store is
// editing. Every change that the merge keeps ends up in the file, in the store and in the mirrors.
TEST(ScriptStoreEndToEndTests, StoreAndServerEditTheSameLibraryWithoutLosingWork) {
    // Declared first and so destroyed last: the server, the test's handle on the store and the
    // queue all go before the directory they work with.
    morvane::testing::TemporaryDirectory directory;
    const fs::path storage = directory.path() / "Library";
    RunLoopMainQueue queue;
    std::shared_ptr<ScriptStore> store = ScriptStore::create(storage, true, queue);
    // A new library starts with three scripts. The indexes below depend on that, so another count
    // stops the test here.
    ASSERT_EQ(store->scripts().size(), 3u);
    const UUID launch = store->scripts()[0].id;
    const UUID review = store->scripts()[1].id;
    const UUID pitch = store->scripts()[2].id;
    // The third initial folder is "Keynotes". The server is given the same folder by name in
    // `create_script` and by id in `move_script`.
    const UUID keynotes = store->folders()[2].id;
    Server server(storage);

    // The user types into the launch script; the AI retitles that script meanwhile.
    store->updateScript(launch, std::nullopt, std::string("# Opening Hook\nHello, typed by the user."),
                        std::nullopt, true);
    // The queue has not run since the user's edit, so the server changes the library while the
    // store's debounced save is still outstanding.
    const std::string outlineID =
        idText(server.call("create_script", JSONValue::object({{"title", "AI Outline"},
                                                               {"body", "# Draft\nWritten by the assistant."},
                                                               {"folder_name", "Keynotes"}})));
    const UUID outline = *UUID::fromString(outlineID);
    // Only the title is sent. The body the user is typing belongs to the store, so the merge has
    // to combine two fields of one script from two writers.
    server.call("update_script",
                JSONValue::object({{"script_id", launch.uuidString()}, {"title", "Launch Walkthrough v2"}}));
    // The title is again left out, so this second edit must not bring back the title from before
    // the server's change.
    store->updateScript(launch, std::nullopt,
                        std::string("# Opening Hook\nHello, typed by the user, and more of it."),
                        std::nullopt, true);
    // The store has no edit of its own on the review and pitch scripts at this point. Its save
    // must still keep what the server did to them.
    server.call("move_script", JSONValue::object({{"script_id", review.uuidString()},
                                                  {"folder_id", keynotes.uuidString()}}));
    server.call("pin_script", JSONValue::object({{"script_id", pitch.uuidString()}, {"pinned", true}}));
    // The wait has to outlast the store's debounce delay, or the edits above would still be
    // unsaved at the reload.
    queue.runFor(700ms); // the debounced save merges all of that

    // The store learns of the AI's script when notified, types into it while the AI retitles it,
    // and both sides create a folder and change the review script.
    store->reloadFromDiskIfNeeded(false);
    // The server created this script, so the store can know it only from the disk. The edit below
    // needs it to be there.
    ASSERT_TRUE(store->script(outline).has_value());
    store->updateScript(outline, std::nullopt, std::string("# Draft\nReworded by the user."), std::nullopt,
                        true);
    server.call("update_script", JSONValue::object({{"script_id", outlineID},
                                                    {"title", "AI Outline, retitled by the assistant"}}));
    server.call("create_folder", JSONValue::object({{"name", "AI Folder"}}));
    // The rewrite must come before the append: it replaces the whole body and would otherwise
    // remove the appended text.
    server.call("update_script",
                JSONValue::object({{"script_id", review.uuidString()},
                                   {"body", "# Context & Goals\nRewritten by the assistant."}}));
    server.call("edit_script", JSONValue::object({{"script_id", review.uuidString()},
                                                  {"operation", "append_text"},
                                                  {"text", "Appended by the assistant."}}));
    // This flips the pin, so the later expectation of a pinned script relies on the review script
    // having started unpinned.
    store->togglePin(review);
    const ScriptFolder mine = store->createFolder("My Folder", "star");
    store->updateScript(pitch, std::nullopt, std::string("# Elevator Intro\nShorter pitch."), std::nullopt,
                        true);
    queue.runFor(700ms);
    // Brings the store's memory up to date with the merged file before the two are compared.
    store->reloadFromDiskIfNeeded(false);

    const ScriptLibraryRepository repository(storage);
    const std::optional<PersistedLibrary> stored = repository.load();
    ASSERT_TRUE(stored.has_value());
    // Vector equality covers the order of the scripts as well as their fields.
    EXPECT_EQ(stored->scripts, store->scripts());
    EXPECT_EQ(stored->folders, store->folders());

    const ScriptDocument& launched = scriptWithID(stored->scripts, launch);
    EXPECT_EQ(launched.title, "Launch Walkthrough v2");
    EXPECT_EQ(launched.body, "# Opening Hook\nHello, typed by the user, and more of it.");
    // Three changes meet in this script: the folder from the server's first round, the pin from
    // the store, and the body from the server's second round.
    const ScriptDocument& reviewed = scriptWithID(stored->scripts, review);
    EXPECT_EQ(reviewed.folderID, keynotes);
    EXPECT_TRUE(reviewed.isPinned);
    // Checking the two ends separately leaves open what `append_text` puts between the old and the
    // new text.
    EXPECT_TRUE(reviewed.body.starts_with("# Context & Goals\nRewritten by the assistant."));
    EXPECT_TRUE(reviewed.body.ends_with("Appended by the assistant."));
    const ScriptDocument& pitched = scriptWithID(stored->scripts, pitch);
    EXPECT_TRUE(pitched.isPinned);
    EXPECT_EQ(pitched.body, "# Elevator Intro\nShorter pitch.");
    const ScriptDocument& outlined = scriptWithID(stored->scripts, outline);
    EXPECT_EQ(outlined.title, "AI Outline, retitled by the assistant");
    EXPECT_EQ(outlined.body, "# Draft\nReworded by the user.");
    EXPECT_EQ(outlined.folderID, keynotes);
    std::vector<std::string> folderNames;
    for (const ScriptFolder& folder : stored->folders) {
        folderNames.push_back(folder.name);
    }
    // The initial folders keep their places and the two new ones follow, the server's before the
    // user's, as they were created.
    EXPECT_EQ(folderNames,
              (std::vector<std::string>{"Videos", "Client Calls", "Keynotes", "AI Folder", "My Folder"}));
    // The name alone would not show that the folder kept the id `createFolder` handed out.
    EXPECT_EQ(stored->folders.back().id, mine.id);

    // One mirror per active script, each holding the script's final text.
    std::size_t mirrors = 0;
    // Other file types are not counted. A mirror left behind under an earlier name would make the
    // total too high; the three initial scripts and the outline should give four.
    for (const auto& entry : fs::directory_iterator(storage / "Scripts")) {
        mirrors += entry.path().extension() == ".md" ? 1 : 0;
    }
    EXPECT_EQ(mirrors, stored->scripts.size());
    for (const ScriptDocument& script : stored->scripts) {
        SCOPED_TRACE(script.title);
        const fs::path mirror = repository.mirrorFileURL(script);
        ASSERT_TRUE(fs::exists(mirror));
        const std::string text = FileSystem::readFile(mirror);
        // The body follows a blank line and ends the file, so even an extra newline after it would
        // fail.
        EXPECT_TRUE(text.ends_with("\n\n" + script.body));
        EXPECT_NE(text.find("title: \"" + script.displayTitle() + "\""), std::string::npos);
        EXPECT_NE(text.find(script.isPinned ? "pinned: true" : "pinned: false"), std::string::npos);
    }
}

} // namespace
} // namespace morvane
