/*
 * Starts the MCP server as a child process and checks what it writes to its pipes, how it exits
 * and which clients it records. Requests go in as raw text, so the tests control framing, split
 * points and broken bytes. Many replies are compared as whole strings, which makes key order and
 * escaping part of the expectation. A typical test writes a request, reads one line per reply,
 * closes standard input and then expects exit status 0. The journal in the library directory is
 * read only after that exit, when the server can no longer be writing it.
 */
#include "MorvaneCore/JSON/JSONValue.h"
#include "MorvaneCore/Platform/ChildProcess.h"
#include "MorvaneCore/Platform/FileSystem.h"
#include "Support/TemporaryDirectory.h"

#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <vector>

namespace morvane {
namespace {

using namespace std::chrono_literals;

// An upper limit for a single write, read or exit, not a delay. The oversized message further down
// uses longer limits.
constexpr auto replyTimeout = 10s;

// Matches only a request with id 1 and protocol version 2025-06-18, the defaults of
// `initializeLine`. Inside the raw strings `\n` is the two-character JSON escape, so the whole
// reply is still one line. The version number appears again in the `--version` test, and the two
// must change together.
const std::string initializeReply =
    R"({"id":1,"jsonrpc":"2.0","result":{"capabilities":{"prompts":{"listChanged":false},)"
    R"("resources":{"listChanged":false,"subscribe":false},"tools":{"listChanged":false}},)"
    R"("instructions":"Morvane is a local-first macOS notch teleprompter app. You can create, read, search, )"
    R"(edit, organize, pin, and soft-delete teleprompter scripts and folders directly inside the user's )"
    R"(Morvane library.\n\nMorvane Script Formatting Rules:\n- Use `# Section Title` (or `## Sub-section`) )"
    R"(for jumpable section cue markers shown in the notch header.\n- Use inline bracketed stage cues like )"
    R"(`[pause]`, `[smile]`, `[breathe]`, or `[advance slide]`. These render as amber pills and are )"
    R"(automatically skipped by the voice-following engine so the speaker never gets stuck.\n- Use )"
    R"(`**bold phrase**` for vocal emphasis.\n- Write natural spoken prose: short clear sentences, )"
    R"(conversational phrasing, and clear transitions.\n- Call `analyze_script` to verify spoken word )"
    R"(count, estimated read duration at target WPM, and cue markers.\n- Deleting scripts uses soft-delete )"
    R"((`trash_script`) into Recently Deleted and is always reversible via `restore_script`.",)"
    R"("protocolVersion":"2025-06-18","serverInfo":{"name":"morvane","title":"Morvane Teleprompter",)"
    R"("version":"1.2.0"}}})";

// An ordinary literal, unlike the reply above, so `\n` is a real line break here. "Application "
// and "Support/Morvane)" are two literals but one line of output.
const std::string helpText =
    "morvane-mcp \u2014 Local Model Context Protocol (MCP) stdio server for Morvane\n"
    "\n"
    "Usage:\n"
    "  morvane-mcp [--storage-dir <path>] [--no-notify]\n"
    "\n"
    "Options:\n"
    "  --storage-dir <path>  Override Morvane library directory (default: ~/Library/Application "
    "Support/Morvane)\n"
    "  --no-notify           Do not broadcast cross-process live-reload notifications\n"
    "  --version, -v         Print version and exit\n"
    "  --help, -h            Print this help message\n";

// Both arguments are inserted without escaping, so they must not contain quotes, backslashes or
// control characters.
std::string initializeLine(std::string_view clientName, std::string_view protocolVersion = "2025-06-18") {
    return R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":")" +
           std::string(protocolVersion) + R"(","capabilities":{},"clientInfo":{"name":")" +
           std::string(clientName) +
           R"(","version":"2.0.1"}}})"
           "\n";
}

// `id` is raw JSON text: `1` sends a number, while a string id has to bring its own quotes, as in
// `"\"abc\""`.
std::string pingLine(std::string_view id) {
    return R"({"jsonrpc":"2.0","id":)" + std::string(id) +
           R"(,"method":"ping"})"
           "\n";
}

// Takes the same raw id as `pingLine`, but puts `id` first, as the server does. The line
// terminator is left out because `readLine` results are compared without it.
std::string pingReply(std::string_view id) {
    return R"({"id":)" + std::string(id) + R"(,"jsonrpc":"2.0","result":{}})";
}

// GoogleTest builds a new fixture object for each test, so tests do not share a library or a
// journal.
class StdioTranscriptTests : public ::testing::Test {
protected:
    // Only starts the process; no handshake is sent. Tests can therefore send a ping or broken
    // bytes as the very first input.
    ChildProcess start(std::vector<std::string> arguments, ChildProcess::Options options = {}) {
        return ChildProcess::spawn(MORVANE_MCP_BINARY, arguments, options);
    }

    // A server on the test's library, notifications off.
    ChildProcess startServer() { return start({"--storage-dir", library().string(), "--no-notify"}); }

    std::filesystem::path library() const { return directory.path() / "library"; }

    // The client names in the journal of `storage`; empty when there is no journal.
    static std::vector<std::string> journaledClients(const std::filesystem::path& storage) {
        std::vector<std::string> names;
        std::filesystem::path journal = storage / "mcp-activity.json";
        // A missing file counts as "nobody recorded", so the self-test case passes whether the
        // server writes no journal or one with an empty client list.
        if (!std::filesystem::exists(journal)) {
            return names;
        }
        // Kept in a named variable because the loop below walks an array inside it; a temporary
        // could be gone before the first iteration.
        JSONValue state = JSONValue::parse(FileSystem::readFile(journal));
        for (const JSONValue& client : *state.member("connectedClients")->arrayValue()) {
            names.push_back(*client.member("clientName")->stringValue());
        }
        return names;
    }

    // Callers first close standard input, unless the arguments make the server end by itself. A
    // fatal failure in here leaves only this helper, not the calling test. `signaled` is checked
    // apart from the status so that a server killed by a signal is reported as such.
    static void expectCleanExit(ChildProcess& server) {
        std::optional<ChildProcess::Exit> exit = server.waitForExit(replyTimeout);
        ASSERT_TRUE(exit.has_value()) << "the server did not end";
        EXPECT_FALSE(exit->signaled);
        EXPECT_EQ(exit->status, 0);
    }

    // As a fixture member it outlives the `ChildProcess` locals of a test body, so the directory
    // is still there while they are destroyed.
    morvane::testing::TemporaryDirectory directory;
};

// Every reply has to be read in turn, because the final check expects nothing to be left on
// standard output.
TEST_F(StdioTranscriptTests, HandshakeAndStaticListsOverOneSession) {
    ChildProcess server = startServer();
    server.writeStdin(initializeLine("Claude Code"), replyTimeout);
    EXPECT_EQ(server.readLine(replyTimeout), initializeReply);

    // The notification gets no line: the next line answers the ping.
    server.writeStdin(R"({"jsonrpc":"2.0","method":"notifications/initialized"})"
                      "\n" +
                          pingLine("\"abc\""),
                      replyTimeout);
    EXPECT_EQ(server.readLine(replyTimeout), R"({"id":"abc","jsonrpc":"2.0","result":{}})");

    server.writeStdin(R"({"jsonrpc":"2.0","id":2,"method":"tools/list"})"
                      "\n",
                      replyTimeout);
    std::optional<std::string> tools = server.readLine(replyTimeout);
    ASSERT_TRUE(tools.has_value());
    JSONValue toolsReply = JSONValue::parse(*tools);
    // Refers into `toolsReply`, which must stay alive for as long as `definitions` is used.
    const JSONValue::Array& definitions = *toolsReply.member("result")->member("tools")->arrayValue();
    // Fatal, since `front()` and `back()` need a non-empty array. Adding or removing a tool
    // changes this number, and the two names below pin the ends of the list.
    ASSERT_EQ(definitions.size(), 17u);
    EXPECT_EQ(*definitions.front().member("name"), JSONValue("list_scripts"));
    EXPECT_EQ(*definitions.back().member("name"), JSONValue("delete_folder"));

    // Two requests in a single write: the server must split them at the newline and answer in the
    // same order, one line each.
    server.writeStdin(R"({"jsonrpc":"2.0","id":3,"method":"resources/list"})"
                      "\n"
                      R"({"jsonrpc":"2.0","id":4,"method":"resources/templates/list"})"
                      "\n",
                      replyTimeout);
    // Slashes are expected as `\/`, a valid JSON escape. An unescaped slash would mean the same to
    // a parser but fail this comparison.
    EXPECT_EQ(
        server.readLine(replyTimeout),
        R"({"id":3,"jsonrpc":"2.0","result":{"resources":[)"
        R"({"description":"Overview of Morvane script\/folder counts and formatting syntax.",)"
        R"("mimeType":"application\/json","name":"Morvane Library Summary","uri":"morvane:\/\/library\/summary"},)"
        R"({"description":"All script folders and counts.","mimeType":"application\/json",)"
        R"("name":"Morvane Folders","uri":"morvane:\/\/folders"},)"
        R"({"description":"Index of all active teleprompter scripts.","mimeType":"application\/json",)"
        R"("name":"Morvane Scripts","uri":"morvane:\/\/scripts"}]}})");
    EXPECT_EQ(
        server.readLine(replyTimeout),
        R"({"id":4,"jsonrpc":"2.0","result":{"resourceTemplates":[)"
        R"({"description":"Full Markdown content of a specific Morvane teleprompter script.",)"
        R"("mimeType":"text\/markdown","name":"Morvane Script Document","uriTemplate":"morvane:\/\/scripts\/{id}"}]}})");

    server.writeStdin(R"({"jsonrpc":"2.0","id":5,"method":"prompts/list"})"
                      "\n",
                      replyTimeout);
    std::optional<std::string> prompts = server.readLine(replyTimeout);
    ASSERT_TRUE(prompts.has_value());
    EXPECT_TRUE(prompts->starts_with(R"({"id":5,"jsonrpc":"2.0","result":{"prompts":[{"arguments":[)"))
        << *prompts;

    // Both arguments end up in the prompt text: "Keynote" after "Load script", and the string "60"
    // in "roughly 60 seconds".
    server.writeStdin(
        R"({"jsonrpc":"2.0","id":6,"method":"prompts/get","params":{"name":"polish_for_delivery","arguments":)"
        R"({"script_id":"Keynote","target_duration_seconds":"60"}}})"
        "\n",
        replyTimeout);
    EXPECT_EQ(
        server.readLine(replyTimeout),
        R"({"id":6,"jsonrpc":"2.0","result":{"description":"Polish an existing Morvane script for natural )"
        R"(spoken delivery.","messages":[{"content":{"text":"Load script Keynote using `get_script`, then )"
        R"(polish it for live teleprompter delivery in Morvane:\n- Break long sentences into breathable )"
        R"(spoken lines.\n- Ensure logical `# Section` cue headings exist so the speaker can jump between )"
        R"(beats.\n- Insert helpful `[pause]`, `[breathe]`, or `[smile]` stage cues where pacing helps.\n- )"
        R"(Emphasize pivotal words with `**bold**`.\n- Aim for roughly 60 seconds of spoken read time.\n- )"
        R"(Verify word count and estimated read time with `analyze_script`, then save your revision with )"
        R"(`update_script`.","type":"text"},"role":"user"}]}})");

    // Only `topic` is given, and the reply must still be a normal result. Just the beginning is
    // compared, up to the requirements heading.
    server.writeStdin(
        R"({"jsonrpc":"2.0","id":7,"method":"prompts/get","params":{"name":"write_teleprompter_script",)"
        R"("arguments":{"topic":"our launch"}}})"
        "\n",
        replyTimeout);
    std::optional<std::string> written = server.readLine(replyTimeout);
    ASSERT_TRUE(written.has_value());
    EXPECT_TRUE(written->starts_with(R"({"id":7,"jsonrpc":"2.0","result":{"description":"Draft a )"
                                     R"(Morvane-formatted teleprompter script with verified timing.",)"
                                     R"("messages":[{"content":{"text":"Write a spoken teleprompter script )"
                                     R"(for Morvane about: our launch.\n\nRequirements:\n)"))
        << *written;

    server.closeStdin();
    // Reads up to the end of the stream, so a late or extra line, such as an answer to the
    // notification, would show up here.
    EXPECT_EQ(server.readAllStdout(replyTimeout), "") << "nothing but replies";
    expectCleanExit(server);
    EXPECT_EQ(server.readAllStderr(replyTimeout), "") << "the server keeps no log";
    EXPECT_EQ(journaledClients(library()), std::vector<std::string>{"Claude Code"});
}

// A single server takes all cases, so both framings have to work within one session, and each case
// must leave the reader exactly at the start of the next message. Replies come back as plain lines
// for either framing.
TEST_F(StdioTranscriptTests, BothFramingsSplitAcrossWrites) {
    ChildProcess server = startServer();
    // These 44 bytes are cut at 10 and 30 in the first case: after `{"jsonrpc"`, then within
    // "method", leaving 14 bytes and the newline for the last piece.
    const std::string body = R"({"jsonrpc":"2.0","id":"abc","method":"ping"})";
    struct Case {
        const char* name;
        std::vector<std::string> pieces;
    };
    // Counts the body alone, 44 bytes. With a header no newline follows the body, because the
    // length already tells where it ends.
    const std::string length = std::to_string(body.size());
    const Case cases[] = {
        {"line split mid-text", {body.substr(0, 10), body.substr(10, 20), body.substr(30) + "\n"}},
        {"line ending CR LF split between CR and LF", {body + "\r", "\n"}},
        {"header split in its name", {"Content-Len", "gth: " + length + "\r\n\r", "\n" + body}},
        {"header then body in pieces",
         {"Content-Length: " + length + "\r\n\r\n", body.substr(0, 5), body.substr(5)}},
        {"header with LF LF", {"content-length:" + length + "\n\n", body}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const std::string& piece : c.pieces) {
            server.writeStdin(piece, replyTimeout);
            std::this_thread::sleep_for(5ms); // separate reads on the server's side
        }
        EXPECT_EQ(server.readLine(replyTimeout), R"({"id":"abc","jsonrpc":"2.0","result":{}})");
    }
    server.closeStdin();
    expectCleanExit(server);
}

// One server receives all the inputs, so damage left behind by one case would also break the ping
// that follows it.
TEST_F(StdioTranscriptTests, BadInputNeverStopsTheLoop) {
    ChildProcess server = startServer();
    struct Case {
        const char* name;
        std::string input;
        std::string replyPrefix; // empty: no reply at all
    };
    // Just the start of the error reply: the text after the colon depends on what was wrong, and
    // the end of the line is checked separately in the loop.
    const std::string parseError = R"({"error":{"code":-32700,"message":"Invalid JSON-RPC request: )";
    // In the UTF-8 case, 0xC3 opens a two-byte sequence but 0x28 cannot continue it. The NUL case
    // passes the length 6 explicitly, because a string built from the bare literal would stop at
    // its first NUL. The last case sends 50,000,000 brackets against a limit of 8,388,608 bytes (8
    // x 1024 x 1024), and its reply is compared in full. The unusable headers expect silence,
    // marked by an empty prefix.
    const Case cases[] = {
        {"invalid UTF-8", "\xc3\x28\xff\n", parseError},
        {"not JSON", "hello world\n", parseError},
        {"garbage batch", "[1, {\"x\": }\n", R"({"error":{"code":-32700,"message":"Invalid JSON batch: )"},
        {"batch of non-requests", "[1, 2, 3]\n",
         R"({"error":{"code":-32700,"message":"Invalid JSON batch: )"},
        {"header without a usable length", "Content-Length: many\r\n\r\n", ""},
        {"header with a negative length", "Content-Length: -1\r\n\r\n", ""},
        {"NUL bytes", std::string("\0\0{\0}\n", 6), parseError},
        {"a 50 MB line", std::string(50'000'000, '[') + "\n",
         parseError + R"(the message is larger than 8388608 bytes"},"id":null,"jsonrpc":"2.0"})"},
    };
    int id = 100;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A longer limit than elsewhere, because the largest input must pass through the pipe
        // while the server reads it.
        server.writeStdin(c.input, 60s);
        if (!c.replyPrefix.empty()) {
            std::optional<std::string> line = server.readLine(30s);
            ASSERT_TRUE(line.has_value());
            // The failure message is cut to 200 characters so that a reply quoting a huge input
            // cannot flood the log.
            EXPECT_TRUE(line->starts_with(c.replyPrefix)) << line->substr(0, 200);
            EXPECT_TRUE(line->ends_with(R"(,"id":null,"jsonrpc":"2.0"})")) << line->substr(0, 200);
        }
        // The next request is answered right away.
        std::string id_ = std::to_string(++id);
        // Each case has its own id, starting at 101, so a late reply to an earlier ping cannot
        // pass. Where no error reply is expected, this also proves the silence: any stray line
        // would be read here instead of the ping's answer.
        server.writeStdin(pingLine(id_), replyTimeout);
        EXPECT_EQ(server.readLine(replyTimeout), pingReply(id_));
    }
    server.closeStdin();
    expectCleanExit(server);
}

TEST_F(StdioTranscriptTests, EndOfInputHandlesTheLastMessageAndExitsWithZero) {
    ChildProcess server = startServer();
    // The first ping ends with a newline, the second does not. The second is incomplete as far as
    // the server can tell until the input closes.
    server.writeStdin(pingLine("1") + R"({"jsonrpc":"2.0","id":2,"method":"ping"})", replyTimeout);
    EXPECT_EQ(server.readLine(replyTimeout), pingReply("1"));
    server.closeStdin();
    // The end of input completes the second message, and its reply still gets a newline of its
    // own.
    EXPECT_EQ(server.readAllStdout(replyTimeout), pingReply("2") + "\n");
    expectCleanExit(server);

    ChildProcess blank = startServer();
    // A blank line followed by an unfinished one holding only a tab. Neither is a message, so even
    // at the end of input no error reply may appear.
    blank.writeStdin(" \r\n\t", replyTimeout);
    blank.closeStdin();
    EXPECT_EQ(blank.readAllStdout(replyTimeout), "");
    expectCleanExit(blank);
}

TEST_F(StdioTranscriptTests, AClosedOutputDoesNotEndTheServer) {
    ChildProcess server = startServer();
    server.writeStdin(pingLine("1"), replyTimeout);
    EXPECT_EQ(server.readLine(replyTimeout), pingReply("1"));
    // From here on the server has nobody reading its replies, and writing to such a pipe raises
    // SIGPIPE or an error. The check for a clean exit below covers both outcomes.
    server.closeStdout();
    // The ping's reply is the first that cannot be delivered. The handshake comes after it because
    // its journal entry can be seen without reading any output.
    server.writeStdin(pingLine("2") + initializeLine("Claude Code"), replyTimeout);
    server.closeStdin();
    expectCleanExit(server);
    // The initialize after the unwritable reply was still handled.
    EXPECT_EQ(journaledClients(library()), std::vector<std::string>{"Claude Code"});
}

TEST_F(StdioTranscriptTests, HandshakesAreJournaledExceptTheSelfTests) {
    struct Case {
        const char* clientName;
        std::vector<std::string> journaled;
    };
    const Case cases[] = {
        {"Claude Code", {"Claude Code"}},
        {"morvane-self-test-stdio", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.clientName);
        // A directory for each case, since "Claude Code" from the first would otherwise still be
        // in the journal when the self-test client expects none.
        morvane::testing::TemporaryDirectory storage;
        ChildProcess server = start({"--no-notify", "--storage-dir=" + storage.path().string()});
        server.writeStdin(initializeLine(c.clientName, "2024-11-05"), replyTimeout);
        std::optional<std::string> reply = server.readLine(replyTimeout);
        ASSERT_TRUE(reply.has_value());
        // The server answers with the older version the client asked for, not with the one used in
        // the other tests.
        EXPECT_NE(reply->find(R"("protocolVersion":"2024-11-05")"), std::string::npos);
        server.closeStdin();
        expectCleanExit(server);
        EXPECT_EQ(journaledClients(storage.path()), c.journaled);
    }
}

TEST_F(StdioTranscriptTests, VersionAndHelpEndAtOnce) {
    struct Case {
        std::vector<std::string> arguments;
        std::string stdoutText;
        std::string stderrText;
    };
    const std::string version = "morvane-mcp 1.2.0\n";
    // Guards the expected text itself against accidental edits. The size is in bytes, so the dash
    // in the first line counts as three in UTF-8.
    ASSERT_EQ(helpText.size(), 429u);
    // The version goes to standard output, the help to standard error. Whichever option comes
    // first decides: `--help --version` prints only the help, the reverse only the version.
    // Unknown options before them are skipped.
    const Case cases[] = {
        {{"--version"}, version, ""},
        {{"-v"}, version, ""},
        {{"--help"}, "", helpText},
        {{"-h"}, "", helpText},
        {{"--help", "--version"}, "", helpText},
        {{"--version", "--help"}, version, ""},
        {{"--no-notify", "--bogus", "-v"}, version, ""},
        {{"--storage-dir", "--version", "-h"}, "", helpText}, // "--version" is the directory here
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.arguments));
        ChildProcess process = start(c.arguments);
        // Standard input stays open: the process ends without reading it.
        expectCleanExit(process);
        EXPECT_EQ(process.readAllStdout(replyTimeout), c.stdoutText);
        EXPECT_EQ(process.readAllStderr(replyTimeout), c.stderrText);
    }
}

TEST_F(StdioTranscriptTests, ArgumentsChooseTheLibraryDirectory) {
    const std::filesystem::path root = directory.path();
    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        std::filesystem::path journalDirectory;
    };
    // The journal's location shows which directory the server chose. In the case where the path is
    // "--no-notify", that word is used up as the value of `--storage-dir`, so it does not switch
    // notifications off; the environment set below names no session bus. A final `--storage-dir`
    // without a value changes nothing: "d" stays in force, and with no earlier directory the
    // default applies.
    const Case cases[] = {
        {"relative to the working directory", {"--no-notify", "--storage-dir", "rel/lib"}, root / "rel/lib"},
        {"attached form", {"--no-notify", "--storage-dir=" + (root / "a").string()}, root / "a"},
        {"the last one wins",
         {"--storage-dir=" + (root / "a").string(), "--no-notify", "--storage-dir", (root / "b").string()},
         root / "b"},
        {"the path may look like an option", {"--storage-dir", "--no-notify"}, root / "--no-notify"},
        {"unknown arguments ignored",
         {"-x", "--storage-dir", "c", "--verbose", "--no-notify", "extra"},
         root / "c"},
        {"a trailing --storage-dir is ignored",
         {"--no-notify", "--storage-dir=d", "--storage-dir"},
         root / "d"},
        {"without a directory: the default one", {"--no-notify", "--storage-dir"}, root / "xdg/Morvane"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Points the default location into the test's own directory, so the last case uses
        // `xdg/Morvane` under `root` and not the library of whoever runs the test.
        std::vector<std::string> environment = {"XDG_DATA_HOME=" + (root / "xdg").string(),
                                                "HOME=" + (root / "home").string(), "PATH=/usr/bin:/bin"};
        ChildProcess::Options options;
        options.environment = environment;
        // Relative paths such as "rel/lib", "c" and "d" are resolved from here, which is why the
        // expected directories start with `root`.
        options.workingDirectory = root;
        ChildProcess server = start(c.arguments, options);
        server.writeStdin(initializeLine("Claude Code"), replyTimeout);
        EXPECT_EQ(server.readLine(replyTimeout), initializeReply);
        server.closeStdin();
        expectCleanExit(server);
        EXPECT_EQ(journaledClients(c.journalDirectory), std::vector<std::string>{"Claude Code"});
        // Removes the journal just checked, so that no later case can pass on a leftover from this
        // one.
        std::filesystem::remove_all(c.journalDirectory);
    }
}

} // namespace
} // namespace morvane
