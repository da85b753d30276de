/*
 * Runs the server binary on a hand-written library and compares its replies, as whole lines, with
 * expected ones. The fixture writes the library file into a fresh directory and performs the
 * initialize handshake; each test then sends its requests one by one and reads one reply for each.
 * The expected summaries are built once and reused by the tool and the resource cases, so both
 * views of a script must agree. After the server has exited, the tests read the journal it left
 * behind.
 */
#include "MorvaneCore/JSON/JSONValue.h"
#include "MorvaneCore/Platform/ChildProcess.h"
#include "MorvaneCore/Platform/FileSystem.h"
#include "Support/TemporaryDirectory.h"

#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace morvane {
namespace {

using namespace std::chrono_literals;

constexpr auto replyTimeout = 10s;

// The same ids are spelled out again in the library text below, so a change has to be made in both
// places. They are upper case because replies are expected that way, even when a request gives the
// id in lower case.
constexpr const char* launchID = "A1000000-0000-4000-8000-000000000001";
constexpr const char* notesID = "B2000000-0000-4000-8000-000000000002";
constexpr const char* draftID = "C3000000-0000-4000-8000-000000000003";
constexpr const char* folderID = "F1000000-0000-4000-8000-000000000010";

// The library as the teleprompter application stores it: one folder, a pinned script in it, an
// untitled unfiled script with non-ASCII text, and a script in Recently Deleted.
constexpr const char* libraryFile = R"({
  "folders" : [
    {"id" : "F1000000-0000-4000-8000-000000000010", "name" : "Keynotes", "symbol" : "mic",
     "accentHex" : "#0EA5E9", "sortOrder" : 0,
     "createdAt" : "2025-01-01T09:00:00Z", "updatedAt" : "2025-01-01T09:00:00Z"}
  ],
  "scripts" : [
    {"id" : "A1000000-0000-4000-8000-000000000001", "title" : "Launch Day",
     "body" : "# Opening\nWelcome to **launch** day. [pause]\n# Close\nThank you all.",
     "folderID" : "F1000000-0000-4000-8000-000000000010", "isPinned" : true, "targetWPM" : 150,
     "createdAt" : "2025-01-01T10:00:00Z", "updatedAt" : "2025-01-02T10:00:00Z"},
    {"id" : "B2000000-0000-4000-8000-000000000002", "title" : "",
     "body" : "Café notes about the demo.\nSecond line here.",
     "isPinned" : false, "targetWPM" : 145,
     "createdAt" : "2025-01-01T11:00:00Z", "updatedAt" : "2025-01-03T10:00:00Z"},
    {"id" : "C3000000-0000-4000-8000-000000000003", "title" : "Old Draft", "body" : "Old words.",
     "folderID" : "F1000000-0000-4000-8000-000000000010", "isPinned" : false, "targetWPM" : 145,
     "createdAt" : "2025-01-01T12:00:00Z", "updatedAt" : "2025-01-04T10:00:00Z",
     "deletedAt" : "2025-01-04T10:00:00Z"}
  ]
})";

// The 7 spoken words are "Welcome to launch day" and "Thank you all": headings and the [pause] cue
// do not count. At 150 words a minute that is 7 / 150 * 60 = 2.8 seconds, shown as 0:03. The
// preview leaves out the heading lines and joins the others with a space, but keeps the emphasis
// marks and the cue.
JSONValue launchSummary() {
    return JSONValue::object({
        {"id", launchID},
        {"title", "Launch Day"},
        {"is_pinned", true},
        {"is_trashed", false},
        {"target_wpm", 150},
        {"spoken_word_count", 7},
        {"estimated_duration", "0:03"},
        {"section_count", 2},
        {"stage_cue_count", 1},
        {"preview", "Welcome to **launch** day. [pause] Thank you all."},
        {"created_at", "2025-01-01T10:00:00Z"},
        {"updated_at", "2025-01-02T10:00:00Z"},
        {"folder_id", folderID},
        {"folder_name", "Keynotes"},
    });
}

// The stored title is empty, so the first line of the body stands in for it. The 8 words at 145 a
// minute take about 3.3 seconds, shown as 0:03, so the duration is rounded to the nearest second
// and not up. A script without a folder has both folder members present as null.
JSONValue notesSummary() {
    return JSONValue::object({
        {"id", notesID},
        {"title", "Café notes about the demo."},
        {"is_pinned", false},
        {"is_trashed", false},
        {"target_wpm", 145},
        {"spoken_word_count", 8},
        {"estimated_duration", "0:03"},
        {"section_count", 0},
        {"stage_cue_count", 0},
        {"preview", "Café notes about the demo. Second line here."},
        {"created_at", "2025-01-01T11:00:00Z"},
        {"updated_at", "2025-01-03T10:00:00Z"},
        {"folder_id", nullptr},
        {"folder_name", nullptr},
    });
}

// The deletedAt date in the library is what makes this one trashed; it keeps its folder. Its 2
// words take about 0.8 seconds, shown as 0:01.
JSONValue draftSummary() {
    return JSONValue::object({
        {"id", draftID},
        {"title", "Old Draft"},
        {"is_pinned", false},
        {"is_trashed", true},
        {"target_wpm", 145},
        {"spoken_word_count", 2},
        {"estimated_duration", "0:01"},
        {"section_count", 0},
        {"stage_cue_count", 0},
        {"preview", "Old words."},
        {"created_at", "2025-01-01T12:00:00Z"},
        {"updated_at", "2025-01-04T10:00:00Z"},
        {"folder_id", folderID},
        {"folder_name", "Keynotes"},
    });
}

// Two scripts name this folder, but the trashed draft is left out of script_count and counted in
// trashed_script_count alone. The unfiled one is the untitled script.
JSONValue folderList() {
    return JSONValue::object({
        {"count", 1},
        {"unfiled_script_count", 1},
        {"trashed_script_count", 1},
        {"folders", JSONValue::array({JSONValue::object({{"id", folderID},
                                                         {"name", "Keynotes"},
                                                         {"symbol", "mic"},
                                                         {"accent_hex", "#0EA5E9"},
                                                         {"sort_order", 0},
                                                         {"script_count", 1}})})},
    });
}

// The compact reply line of a successful tool call.
std::string toolReply(int id, const JSONValue& structured) {
    // A successful reply carries its data twice: as pretty-printed JSON inside a text item and as
    // structuredContent. Building both from one value makes the comparison fail if they differ.
    return JSONValue::object(
               {{"jsonrpc", "2.0"},
                {"id", id},
                {"result",
                 JSONValue::object(
                     {{"content", JSONValue::array({JSONValue::object(
                                      {{"type", "text"}, {"text", structured.prettyJSONString()}})})},
                      {"structuredContent", structured},
                      {"isError", false}})}})
        .serialized();
}

// The content is a string even for JSON resources, so callers pass them already pretty-printed.
// The expected uri is the one requested, letter case included.
std::string resourceReply(int id, std::string_view uri, std::string_view mimeType, std::string text) {
    return JSONValue::object(
               {{"jsonrpc", "2.0"},
                {"id", id},
                {"result",
                 JSONValue::object(
                     {{"contents", JSONValue::array({JSONValue::object(
                                       {{"uri", uri}, {"mimeType", mimeType}, {"text", text}})})}})}})
        .serialized();
}

// The arguments are inserted as JSON text, not as a quoted string.
std::string callLine(int id, std::string_view tool, std::string_view arguments) {
    return R"({"jsonrpc":"2.0","id":)" + std::to_string(id) + R"(,"method":"tools/call","params":{"name":")" +
           std::string(tool) + R"(","arguments":)" + std::string(arguments) + "}}\n";
}

// Builds a resources/read request, unlike the ChildProcess method of the same name, which fetches
// a reply. The uri is inserted unescaped.
std::string readLine(int id, std::string_view uri) {
    return R"({"jsonrpc":"2.0","id":)" + std::to_string(id) +
           R"(,"method":"resources/read","params":{"uri":")" + std::string(uri) + "\"}}\n";
}

// GoogleTest makes a new fixture object for each test, so each one starts from its own directory
// with no journal in it.
class ReadToolsEndToEndTests : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::create_directories(library());
        // The temporary stream is destroyed at the end of the statement, which flushes and closes
        // the file before a server is started on it.
        std::ofstream(library() / "library.json") << libraryFile;
    }

    std::filesystem::path library() const { return directory.path() / "Morvane"; }

    ChildProcess startServer() {
        ChildProcess server =
            ChildProcess::spawn(MORVANE_MCP_BINARY, {"--storage-dir", library().string(), "--no-notify"});
        // The handshake takes id 1, so the cases number their requests from 2.
        server.writeStdin(
            R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-06-18",)"
            R"("capabilities":{},"clientInfo":{"name":"E2E Client","version":"1.0"}}})"
            "\n",
            replyTimeout);
        // Reads the initialize reply away; left in the pipe, it would be compared with the first
        // case. The check is an EXPECT because a fatal assertion cannot be used in a function that
        // returns a value.
        EXPECT_TRUE(server.readLine(replyTimeout).has_value());
        return server;
    }

    morvane::testing::TemporaryDirectory directory;
};

// Besides the reply format, the cases cover lookups by folder name, title and id in a different
// letter case. In the analysis the requested 100 words a minute replaces the script's own 145: 8 /
// 100 * 60 = 4.8 seconds, formatted as 0:05. The last case shows a bad argument coming back as a
// result with isError set and without structuredContent.
TEST_F(ReadToolsEndToEndTests, EveryReadToolOnAPreparedLibrary) {
    ChildProcess server = startServer();

    struct Case {
        std::string request;
        std::string reply;
    };
    // The detail reply shares most members with the summary, so it is derived from it: the section
    // count and the preview give way to the full sections and body.
    JSONValue launchDetail = launchSummary();
    launchDetail.objectValue()->erase("section_count");
    launchDetail.objectValue()->erase("preview");
    launchDetail.objectValue()->emplace("raw_title", "Launch Day");
    launchDetail.objectValue()->emplace(
        "body", "# Opening\nWelcome to **launch** day. [pause]\n# Close\nThank you all.");
    launchDetail.objectValue()->emplace(
        "sections",
        JSONValue::array({
            JSONValue::object({{"title", "Opening"}, {"level", 1}, {"word_index", 0}, {"line_number", 1}}),
            JSONValue::object({{"title", "Close"}, {"level", 1}, {"word_index", 4}, {"line_number", 3}}),
        }));
    // The file name is the title with its space turned into a hyphen, then the first eight digits
    // of the id in lower case. Only the path is compared here, not whether the file exists.
    launchDetail.objectValue()->emplace("markdown_mirror_path",
                                        (library() / "Scripts" / "Launch-Day-a1000000.md").string());

    // The order of the scripts is part of the expectation. list_scripts puts the pinned script
    // first although the notes were updated a day later, while search_scripts goes by update time
    // alone: draft on the 4th, notes on the 3rd, launch on the 2nd. The query " CAFÉ " is matched
    // without regard to case and echoed with its outer spaces removed but its capitals kept.
    const std::vector<Case> cases = {
        {callLine(2, "list_scripts", "{}"),
         toolReply(2, JSONValue::object(
                          {{"count", 2}, {"scripts", JSONValue::array({launchSummary(), notesSummary()})}}))},
        {callLine(3, "list_scripts", R"({"include_trashed":true,"folder_name":"keynotes"})"),
         toolReply(3, JSONValue::object(
                          {{"count", 2}, {"scripts", JSONValue::array({launchSummary(), draftSummary()})}}))},
        {callLine(4, "search_scripts", R"({"query":" CAFÉ "})"),
         toolReply(4,
                   JSONValue::object(
                       {{"query", "CAFÉ"}, {"count", 1}, {"scripts", JSONValue::array({notesSummary()})}}))},
        {callLine(5, "search_scripts", R"({"query":"o","include_trashed":true})"),
         toolReply(5, JSONValue::object({{"query", "o"},
                                         {"count", 3},
                                         {"scripts", JSONValue::array({draftSummary(), notesSummary(),
                                                                       launchSummary()})}}))},
        {callLine(6, "get_script", R"({"title":"launch day"})"), toolReply(6, launchDetail)},
        {callLine(7, "analyze_script",
                  R"({"script_id":"b2000000-0000-4000-8000-000000000002","target_wpm":100})"),
         toolReply(7, JSONValue::object({{"spoken_word_count", 8},
                                         {"stage_cue_count", 0},
                                         {"section_count", 0},
                                         {"target_wpm", 100},
                                         {"estimated_duration_seconds", 4.8},
                                         {"estimated_duration_formatted", "0:05"},
                                         {"sections", JSONValue::array({})},
                                         {"title", "Café notes about the demo."},
                                         {"script_id", notesID}}))},
        {callLine(8, "list_folders", "{}"), toolReply(8, folderList())},
        {callLine(9, "get_script", R"({"script_id":"nope"})"),
         R"({"id":9,"jsonrpc":"2.0","result":{"content":[{"text":"Invalid script_id UUID: nope","type":"text"}],)"
         R"("isError":true}})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.request);
        server.writeStdin(c.request, replyTimeout);
        // Compares an optional with a string, so a reply that does not come counts as unequal
        // instead of being dereferenced.
        EXPECT_EQ(server.readLine(replyTimeout), c.reply);
    }
    server.closeStdin();
    std::optional<ChildProcess::Exit> exit = server.waitForExit(replyTimeout);
    // Has to be fatal, as the next line dereferences the result. The wait also ensures that the
    // server has finished with its files before they are read below.
    ASSERT_TRUE(exit.has_value());
    EXPECT_EQ(exit->status, 0);

    // Reading touched the journal once per tool call, and left the library file as it was.
    JSONValue journal = JSONValue::parse(FileSystem::readFile(library() / "mcp-activity.json"));
    // The first record is the only one to expect, since a single client has connected to this new
    // library.
    const JSONValue& client = (*journal.member("connectedClients")->arrayValue())[0];
    EXPECT_EQ(*client.member("clientName"), JSONValue("E2E Client"));
    // Requests 2 to 9 make eight calls; the failed get_script with the id "nope" is counted like
    // the others.
    EXPECT_EQ(*client.member("toolCallCount"), JSONValue(8));
    // Comparing the text rather than decoded values also catches a rewrite that changes nothing
    // but the layout.
    EXPECT_EQ(FileSystem::readFile(library() / "library.json"), libraryFile);
}

TEST_F(ReadToolsEndToEndTests, EveryResourceOnAPreparedLibrary) {
    ChildProcess server = startServer();

    struct Case {
        std::string request;
        std::string reply;
    };
    // The draft in Recently Deleted counts only as trashed: the total is 7 + 8 = 15 spoken words,
    // without its 2.
    const JSONValue summary = JSONValue::object({
        {"storage_directory", library().string()},
        {"active_script_count", 2},
        {"pinned_script_count", 1},
        {"trashed_script_count", 1},
        {"folder_count", 1},
        {"total_spoken_words", 15},
        {"formatting_tips", JSONValue::object({{"section_heading", "# Section Title"},
                                               {"stage_cue", "[pause], [smile], [breathe]"},
                                               {"emphasis", "**emphasized phrase**"}})},
    });
    const std::string draftURI = std::string("morvane://scripts/") + draftID;
    // The scripts resource goes by update time and leaves out the trashed draft, so the notes come
    // before the pinned script, unlike in list_scripts. The draft can still be read by its own
    // URI. The Markdown form puts the title and a comment before the body; without a folder the
    // comment holds only the speed, and the title taken from the body appears twice. An unknown
    // script gives a JSON-RPC error here, not a result, with its slashes escaped.
    const std::vector<Case> cases = {
        {readLine(2, "morvane://library/summary"),
         resourceReply(2, "morvane://library/summary", "application/json", summary.prettyJSONString())},
        {readLine(3, "morvane://folders"),
         resourceReply(3, "morvane://folders", "application/json", folderList().prettyJSONString())},
        {readLine(4, "morvane://scripts"),
         resourceReply(4, "morvane://scripts", "application/json",
                       JSONValue::object({{"scripts", JSONValue::array({notesSummary(), launchSummary()})}})
                           .prettyJSONString())},
        {readLine(5, draftURI),
         resourceReply(5, draftURI, "text/markdown",
                       "# Old Draft\n\n<!-- folder: Keynotes | target_wpm: 145 -->\n\nOld words.")},
        {readLine(6, "morvane://scripts/b2000000-0000-4000-8000-000000000002"),
         resourceReply(6, "morvane://scripts/b2000000-0000-4000-8000-000000000002", "text/markdown",
                       "# Café notes about the demo.\n\n<!-- target_wpm: 145 -->\n\n"
                       "Café notes about the demo.\nSecond line here.")},
        {readLine(7, "morvane://scripts/{id}"),
         R"({"error":{"code":-32602,"message":"Script not found for URI: morvane:\/\/scripts\/{id}"},"id":7,)"
         R"("jsonrpc":"2.0"})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.request);
        server.writeStdin(c.request, replyTimeout);
        EXPECT_EQ(server.readLine(replyTimeout), c.reply);
    }
    server.closeStdin();
    // The journal is read only after the exit, when the server can no longer be writing it.
    ASSERT_TRUE(server.waitForExit(replyTimeout).has_value());

    // Resources leave the journal as the handshake left it: no tool call counted.
    JSONValue journal = JSONValue::parse(FileSystem::readFile(library() / "mcp-activity.json"));
    // The record exists although no tool was called, so initialize alone creates it. The six
    // resource reads, including the one that fails, add nothing to its count.
    EXPECT_EQ(*(*journal.member("connectedClients")->arrayValue())[0].member("toolCallCount"), JSONValue(0));
}

} // namespace
} // namespace morvane
