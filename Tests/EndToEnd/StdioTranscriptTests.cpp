/*
 * Starts the real server binary and exchanges newline-terminated JSON messages with it through its
 * standard streams, then checks exact output, the way the process ends and the activity journal it
 * leaves in the library. A session goes from start through initialize or ping to a closed standard
 * input, which ends the server; the journal is read after that exit. The command-line cases leave
 * the input open, because those processes must end by themselves. The expected texts are full
 * copies, so a change to the server's wording, version or key order has to be repeated here.
 */
#include "MorvaneCore/JSON/JSONValue.h"
#include "MorvaneCore/Platform/ChildProcess.h"
#include "MorvaneCore/Platform/FileSystem.h"
#include "Support/TemporaryDirectory.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace morvane {
namespace {

using namespace std::chrono_literals;

// Limits each single write, read or wait for exit, not a whole test.
constexpr auto replyTimeout = 10s;

// Compared as exact text, so the alphabetical order of the keys matters too. In these raw strings
// `\n` remains a backslash and an n, the JSON escape, so the reply is one line. It has no newline
// at the end, just as `readLine` returns it.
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

// A copy of the text in the server's main.cpp; both must change together.
const std::string helpText =
    "morvane-mcp \u2014 Local Model Context Protocol (MCP) stdio server for Morvane\n"
    "\n"
    "Usage:\n"
    "  morvane-mcp [--storage-dir <path>] [--no-notify]\n"
    "\n"
    "Options:\n"
    "  --storage-dir <path>  Override Morvane library directory (default: $XDG_DATA_HOME/Morvane, "
    "else ~/.local/share/Morvane)\n"
    "  --no-notify           Do not broadcast cross-process live-reload notifications\n"
    "  --version, -v         Print version and exit\n"
    "  --help, -h            Print this help message\n";

// The name is placed between quotes without escaping, so it must not contain quotes, backslashes
// or control characters. The trailing newline completes the message.
std::string initializeLine(std::string_view clientName) {
    return R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-06-18",)"
           R"("capabilities":{},"clientInfo":{"name":")" +
           std::string(clientName) +
           R"(","version":"2.0.1"}}})"
           "\n";
}

// The id is inserted as JSON, not as a string: `1` sends a number, and a string id would have to
// bring its own quotes.
std::string pingLine(std::string_view id) {
    return R"({"jsonrpc":"2.0","id":)" + std::string(id) +
           R"(,"method":"ping"})"
           "\n";
}

// "id" comes first here, unlike in the request, because the reply is compared byte for byte with
// its keys in sorted order.
std::string pingReply(std::string_view id) {
    return R"({"id":)" + std::string(id) + R"(,"jsonrpc":"2.0","result":{}})";
}

// The request/reply transcripts are data (Transcripts/, run by TranscriptTests), bad input and
// oversized messages among them; these are the sessions that need more than a transcript: a closed
// output, the command line, and the library directory the arguments choose.
class StdioTranscriptTests : public ::testing::Test {
protected:
    ChildProcess start(std::vector<std::string> arguments, ChildProcess::Options options = {}) {
        return ChildProcess::spawn(MORVANE_MCP_BINARY, arguments, options);
    }

    // A server on the test's library, notifications off.
    ChildProcess startServer() { return start({"--storage-dir", library().string(), "--no-notify"}); }

    // Only names the path. Nothing in the fixture creates it, so the server begins without a
    // library.
    std::filesystem::path library() const { return directory.path() / "library"; }

    // The client names in the journal of `storage`; empty when there is no journal.
    static std::vector<std::string> journaledClients(const std::filesystem::path& storage) {
        // Names keep the journal's order and repetitions, so a comparison with a one-element
        // vector also shows that the client was recorded just once.
        std::vector<std::string> names;
        std::filesystem::path journal = storage / "mcp-activity.json";
        if (!std::filesystem::exists(journal)) {
            return names;
        }
        JSONValue state = JSONValue::parse(FileSystem::readFile(journal));
        for (const JSONValue& client : *state.member("connectedClients")->arrayValue()) {
            names.push_back(*client.member("clientName")->stringValue());
        }
        return names;
    }

    // A fatal assertion leaves only this helper, and the calling test goes on. The server's `main`
    // returns 0 even after an exception, so a clean exit does not prove that the session worked;
    // callers check the output or the journal as well.
    static void expectCleanExit(ChildProcess& server) {
        std::optional<ChildProcess::Exit> exit = server.waitForExit(replyTimeout);
        ASSERT_TRUE(exit.has_value()) << "the server did not end";
        EXPECT_FALSE(exit->signaled);
        EXPECT_EQ(exit->status, 0);
    }

    // googletest builds a new fixture object for each test, so no test sees another's library.
    morvane::testing::TemporaryDirectory directory;
};

TEST_F(StdioTranscriptTests, AClosedOutputDoesNotEndTheServer) {
    ChildProcess server = startServer();
    // This first exchange proves that the server is running and that its output worked before it
    // is closed.
    server.writeStdin(pingLine("1"), replyTimeout);
    EXPECT_EQ(server.readLine(replyTimeout), pingReply("1"));
    // From here on the server's writes to standard output fail. Its `main` ignores SIGPIPE; with
    // the default action the reply to ping 2 would kill the process and `signaled` would be true.
    server.closeStdout();
    // The order matters: the ping produces the reply that cannot be written, and the initialize
    // after it leaves a trace in the journal.
    server.writeStdin(pingLine("2") + initializeLine("Claude Code"), replyTimeout);
    server.closeStdin();
    expectCleanExit(server);
    // The initialize after the unwritable reply was still handled.
    EXPECT_EQ(journaledClients(library()), std::vector<std::string>{"Claude Code"});
}

TEST_F(StdioTranscriptTests, VersionAndHelpEndAtOnce) {
    struct Case {
        std::vector<std::string> arguments;
        std::string stdoutText;
        std::string stderrText;
    };
    // The server joins its name, "-mcp " and its version, the same version that the initialize
    // reply reports.
    const std::string version = "morvane-mcp 1.2.0\n";
    // Counts bytes, not characters: the dash in the first line takes three in UTF-8. The check
    // catches an accidental edit of this copy.
    ASSERT_EQ(helpText.size(), 443u);
    // The version goes to standard output and the help to standard error, and the other stream
    // must stay empty. Arguments are read from left to right and the first of these options ends
    // the process, so `--help --version` prints only the help.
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
    // A `--storage-dir` takes the next argument whatever it looks like. In `--storage-dir
    // --no-notify` the option therefore becomes the directory name and notifications stay on. As
    // the last argument it has nothing to take and leaves an earlier choice, such as `d`, in
    // force.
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
        // Stands in for the whole environment. The default library, and any fallback to the home
        // directory, thus falls inside the temporary directory, and no session bus is named for
        // the one case that leaves notifications on.
        std::vector<std::string> environment = {"XDG_DATA_HOME=" + (root / "xdg").string(),
                                                "HOME=" + (root / "home").string(), "PATH=/usr/bin:/bin"};
        ChildProcess::Options options;
        options.environment = environment;
        // Relative arguments are resolved against this directory, so `rel/lib` means `root /
        // "rel/lib"`.
        options.workingDirectory = root;
        ChildProcess server = start(c.arguments, options);
        server.writeStdin(initializeLine("Claude Code"), replyTimeout);
        EXPECT_EQ(server.readLine(replyTimeout), initializeReply);
        server.closeStdin();
        expectCleanExit(server);
        // A server that chose another directory leaves no journal here, which gives an empty list
        // and fails the case.
        EXPECT_EQ(journaledClients(c.journalDirectory), std::vector<std::string>{"Claude Code"});
        // The cases share one root, so the journal is removed to keep a later case from passing on
        // an earlier one's file.
        std::filesystem::remove_all(c.journalDirectory);
    }
}

} // namespace
} // namespace morvane
