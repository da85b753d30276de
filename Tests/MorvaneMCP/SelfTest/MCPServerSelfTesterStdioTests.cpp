/*
 * Runs the stdio self-test against real child processes and checks the result it reports. One test
 * launches the built server binary on a prepared library; the others write small shell scripts
 * into a temporary directory and launch those instead. A fake server gets its replies from files,
 * so a case can choose the exact bytes on standard output and standard error, while other scripts
 * record their input, hang or write without end. Several tests also ask the kernel whether a child
 * process remains, which works only because the result is awaited first.
 */
#include "MorvaneMCP/SelfTest/MCPServerSelfTester.h"
#include "MorvaneMCP/SelfTest/SelfTestFixture.h"
#include "Support/TemporaryDirectory.h"

#include <cerrno>
#include <fstream>
#include <gtest/gtest.h>
#include <regex>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <vector>

namespace morvane {
namespace {

using namespace std::chrono_literals;
using MCPServerSelfTester::StdioLimits;

// The adjacent literals join into one line without a line feed. The recorder test compares this
// text byte for byte, so key order and spacing matter even where the JSON would mean the same.
const std::string initializeLine =
    R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-06-18",)"
    R"("capabilities":{},"clientInfo":{"name":"morvane-self-test-stdio","version":"1.0.0"}}})";

// Replies of a fake server.
const std::string initReply =
    R"({"jsonrpc":"2.0","id":1,"result":{"serverInfo":{"name":"f","version":"9.9"}}})";
// Builds the reply to request 2 with the given number of empty tool objects: 3 gives `[{},{},{}]`
// and 0 gives `[]`. The objects can be empty because these tests check only how many there are.
std::string toolsReply(int tools) {
    std::string list;
    for (int tool = 0; tool < tools; ++tool) {
        list += tool == 0 ? "{}" : ",{}";
    }
    return R"({"jsonrpc":"2.0","id":2,"result":{"tools":[)" + list + "]}}";
}
// The count is pasted in as raw JSON, not as a quoted string. So `4` becomes a number, while `"4"`
// with its own quotes, `null` and `[4]` put other JSON types in the same place.
std::string callReply(const std::string& count) {
    return R"({"jsonrpc":"2.0","id":3,"result":{"structuredContent":{"count":)" + count + "}}}";
}

// With WNOHANG, waitpid returns 0 while a child is still running and a process id when it collects
// an exited one. Only -1 with ECHILD means that this process has no children at all, so both a
// surviving child and an unreaped one give false.
bool noChildLeft() {
    errno = 0;
    return ::waitpid(-1, nullptr, WNOHANG) == -1 && errno == ECHILD;
}

class MCPServerSelfTesterStdioTests : public ::testing::Test {
protected:
    using Path = std::filesystem::path;

    // An executable shell script; `body` follows the "#!/bin/sh" line.
    Path script(const std::string& name, const std::string& body) const {
        const Path path = directory.path() / name;
        // The temporary stream is closed at the end of this statement, so the script is fully
        // written before it gets its mode and is launched. A file still open for writing could be
        // refused by exec.
        std::ofstream(path, std::ios::binary) << "#!/bin/sh\n" << body;
        ::chmod(path.c_str(), 0755);
        return path;
    }
    Path file(const std::string& name, const std::string& contents) const {
        const Path path = directory.path() / name;
        std::ofstream(path, std::ios::binary) << contents;
        return path;
    }

    // A server that reads its whole input, then writes `out` to standard output and `err` to
    // standard error, and exits.
    Path fakeServer(const std::string& out, const std::string& err = "") const {
        // Replies go through files rather than into the script text, so quotes, carriage returns
        // and invalid UTF-8 arrive unchanged. The names are fixed: a second call in the same test
        // overwrites the first server's files.
        const Path replies = file("replies", out);
        const Path errors = file("errors", err);
        // The first `cat` ends only at end of input, so the replies start after the tester has
        // closed the child's standard input. The single quotes let the paths contain spaces.
        return script("fake-server",
                      "cat >/dev/null\ncat '" + replies.string() + "'\ncat '" + errors.string() + "' >&2\n");
    }

    static MCPSelfTestResult run(const Path& executable, std::optional<Path> storage = std::nullopt,
                                 StdioLimits limits = {}) {
        return MCPServerSelfTester::testStdioServer(executable.string(), std::move(storage), limits).get();
    }

    // Checks that a failure carries no version or counts. Latency is left to the caller, because
    // it is 0 when nothing was launched and at least 1 after a launch.
    static void expectFailed(const MCPSelfTestResult& result, const std::string& message) {
        EXPECT_EQ(result.transport, MCPTransportKind::stdio);
        EXPECT_FALSE(result.passed);
        EXPECT_EQ(result.serverVersion, std::nullopt);
        EXPECT_EQ(result.toolCount, 0);
        EXPECT_EQ(result.scriptCount, 0);
        EXPECT_EQ(result.message, message);
    }

    // GoogleTest builds a new fixture for each test, so tests don't share files, but the cases
    // looped over inside one test do.
    testing::TemporaryDirectory directory;
};

TEST_F(MCPServerSelfTesterStdioTests, TheRealServerPassesAndJournalsNothing) {
    const Path library = directory.path() / "library";
    testing::writeSelfTestLibrary(library);
    const std::vector<std::string> before = testing::entries(library);
    const auto start = std::chrono::system_clock::now();

    const MCPSelfTestResult result = run(MORVANE_MCP_BINARY, library);

    testing::expectRealServerPassed(result, MCPTransportKind::stdio, "Stdio", library);
    EXPECT_GE(result.testedAt, start);
    const std::vector<std::string> after = testing::entries(library);
    // Both lists are sorted, as std::includes requires. New names are allowed here, but a name
    // that was there before must not disappear.
    EXPECT_TRUE(std::includes(after.begin(), after.end(), before.begin(), before.end()));
    EXPECT_TRUE(noChildLeft());
}

TEST_F(MCPServerSelfTesterStdioTests, TheChildGetsTheFourLinesAndItsArguments) {
    const Path received = directory.path() / "stdin";
    const Path arguments = directory.path() / "arguments";
    // Quoted `"$@"` keeps each argument whole and printf puts it on its own line, so `/some
    // where/lib` shows up as one argument despite its space. Both redirections truncate, so the
    // second case doesn't see the first one's output.
    const Path recorder = script("recorder", "cat > '" + received.string() + "'\nprintf '%s\\n' \"$@\" > '" +
                                                 arguments.string() + "'\n");
    const std::string expectedInput =
        initializeLine + "\n" + R"({"jsonrpc":"2.0","method":"notifications/initialized"})" + "\n" +
        R"({"jsonrpc":"2.0","id":2,"method":"tools/list","params":{}})" + "\n" +
        R"({"jsonrpc":"2.0","id":3,"method":"tools/call","params":{"name":"list_scripts","arguments":{}}})" +
        "\n";

    struct Case {
        const char* name;
        std::optional<Path> storage;
        std::string arguments;
    };
    const Case cases[] = {
        {"with a storage directory", Path("/some where/lib"),
         "--no-notify\n--storage-dir\n/some where/lib\n"},
        {"without one", std::nullopt, "--no-notify\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const MCPSelfTestResult result = run(recorder, c.storage);
        // The recorder prints nothing on either stream, hence zero responses and no error text to
        // quote.
        expectFailed(result, "Incomplete MCP handshake (received 0 responses).");
        EXPECT_GE(result.latencyMs, 1);
        EXPECT_EQ(FileSystem::readFile(received), expectedInput);
        EXPECT_EQ(FileSystem::readFile(arguments), c.arguments);
    }
}

TEST_F(MCPServerSelfTesterStdioTests, WhatCannotBeLaunchedLaunchesNothing) {
    const Path notExecutable = file("not-executable", "#!/bin/sh\necho hi\n");
    // Created through script() to get mode 0755. Truncating it below replaces the contents but
    // keeps the mode, so the launch gets past the permission check and fails in exec itself.
    const Path noFormat = script("no-format", "");
    // An executable file that is neither a program nor a script with an interpreter line.
    std::ofstream(noFormat, std::ios::binary | std::ios::trunc) << "echo only a shell would run this\n";

    struct Case {
        const char* name;
        Path path;
        std::string message;
    };
    const Case cases[] = {
        {"no execute permission", notExecutable,
         "Helper binary not found at " + notExecutable.string() + "."},
        {"missing", directory.path() / "missing",
         "Helper binary not found at " + (directory.path() / "missing").string() + "."},
        {"a directory", directory.path(), "Helper binary not found at " + directory.path().string() + "."},
        {"not a program", noFormat, "Could not launch morvane-mcp: Exec format error"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const MCPSelfTestResult result = run(c.path);
        expectFailed(result, c.message);
        EXPECT_EQ(result.latencyMs, 0);
        EXPECT_TRUE(noChildLeft());
    }
}

// Covers how reply lines are matched to requests and which message wins. Failed cases expect no
// version and zero counts even when good replies came first, as in the error without an id that
// follows three valid replies.
TEST_F(MCPServerSelfTesterStdioTests, RepliesDecideTheResult) {
    struct Case {
        const char* name;
        std::string out;
        std::string err;
        bool passed;
        std::optional<std::string> version;
        std::int64_t tools;
        std::int64_t scripts;
        std::string failure; // the message when not passed
    };
    const std::string tools3 = toolsReply(3);
    const std::string call4 = callReply("4");
    // In the skipped-lines case, the six counted lines are the non-JSON text, the string id "3",
    // the unknown id 7, the object without `jsonrpc`, and the tools and call replies. None is a
    // valid reply to request 1, so the handshake stays incomplete. In the replacement case,
    // toolsReply(2) arrives after toolsReply(0), so the tool count is 2 and the check passes. In
    // the last case, `\xc3` opens a two-byte UTF-8 sequence that `(` cannot continue.
    const Case cases[] = {
        {"all three", initReply + "\n" + tools3 + "\n" + call4 + "\n", "", true, "9.9", 3, 4, ""},
        {"no serverInfo: passed without a version",
         R"({"jsonrpc":"2.0","id":1,"result":{}})"
         "\n" +
             tools3 + "\n" + call4 + "\n",
         "", true, std::nullopt, 3, 4, ""},
        {"CR LF, blank lines, no final line feed", initReply + "\r\n\r\n  \n" + tools3 + "\r\n" + call4, "",
         true, "9.9", 3, 4, ""},
        {"line breaks other than a line feed stay inside a reply",
         initReply + "\n" + tools3 + "\n" +
             R"({"jsonrpc":"2.0","id":3,"result":{"structuredContent":{"count":1,"title":"a)"
             "\u2028b\u0085c\u2029d"
             R"("}}})"
             "\n",
         "", true, "9.9", 3, 1, ""},
        {"a later reply with the same id replaces the earlier",
         initReply + "\n" + toolsReply(0) + "\n" + call4 + "\n" + toolsReply(2) + "\n", "", true, "9.9", 2, 4,
         ""},
        {"an error ends the check",
         initReply + "\n" +
             R"({"jsonrpc":"2.0","id":2,"error":{"code":-32601,"message":"Method not found"}})" + "\n" +
             tools3 + "\n" + call4 + "\n",
         "", false, std::nullopt, 0, 0, "MCP error -32601: Method not found"},
        {"an error without id ends it too",
         initReply + "\n" + tools3 + "\n" + call4 + "\n" +
             R"({"jsonrpc":"2.0","id":null,"error":{"code":-32700,"message":"Parse error"}})" + "\n",
         "", false, std::nullopt, 0, 0, "MCP error -32700: Parse error"},
        {"no tools listed", initReply + "\n" + toolsReply(0) + "\n" + call4 + "\n", "", false, std::nullopt,
         0, 0, "Incomplete MCP handshake (received 3 responses)."},
        {"other lines are skipped but counted",
         "not json\n" + std::string(R"({"jsonrpc":"2.0","id":"3","result":{}})") + "\n" +
             R"({"jsonrpc":"2.0","id":7,"result":{}})" + "\n" + R"({"id":1,"result":{}})" + "\n" + tools3 +
             "\n" + call4 + "\n",
         "", false, std::nullopt, 0, 0, "Incomplete MCP handshake (received 6 responses)."},
        {"standard error explains an incomplete handshake", initReply + "\n", "\n  storage is broken \t\n",
         false, std::nullopt, 0, 0, "Handshake failed: storage is broken"},
        {"standard error that is not UTF-8 counts as empty", initReply + "\n", "\xff\xfe", false,
         std::nullopt, 0, 0, "Incomplete MCP handshake (received 1 responses)."},
        {"nothing at all", "", "", false, std::nullopt, 0, 0,
         "Incomplete MCP handshake (received 0 responses)."},
        {"output that is not UTF-8", initReply + "\n\xc3(\n" + tools3 + "\n" + call4 + "\n", "", false,
         std::nullopt, 0, 0, "Received unreadable stdout from morvane-mcp."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const MCPSelfTestResult result = run(fakeServer(c.out, c.err));
        EXPECT_EQ(result.passed, c.passed);
        EXPECT_EQ(result.serverVersion, c.version);
        EXPECT_EQ(result.toolCount, c.tools);
        EXPECT_EQ(result.scriptCount, c.scripts);
        EXPECT_GE(result.latencyMs, 1);
        // The latency differs on every run, so the expected success text is built from the result
        // itself. The counts in it were already compared with fixed values above.
        EXPECT_EQ(result.message, c.passed ? testing::okMessage("Stdio", result) : c.failure);
    }
}

// Fractions are cut toward zero, so 2.9 gives 2 and -2.9 gives -2. 9223372036854775808 is one more
// than the largest std::int64_t, and it gives 0, as do the other out-of-range numbers and the
// values that aren't numbers.
TEST_F(MCPServerSelfTesterStdioTests, TheScriptCountIsTakenAsAnInteger) {
    struct Case {
        const char* count;
        std::int64_t expected;
    };
    const Case cases[] = {
        {"4", 4},     {"2.9", 2},   {"-2.9", -2}, {"1e300", 0}, {"9223372036854775808", 0},
        {"-1e19", 0}, {"\"4\"", 0}, {"null", 0},  {"[4]", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.count);
        // One tool is listed because an empty list would fail the handshake; a script count of 0
        // still passes.
        const MCPSelfTestResult result =
            run(fakeServer(initReply + "\n" + toolsReply(1) + "\n" + callReply(c.count)));
        EXPECT_TRUE(result.passed) << result.message;
        EXPECT_EQ(result.scriptCount, c.expected);
    }
}

TEST_F(MCPServerSelfTesterStdioTests, AChildPastATimeOrOutputLimitIsKilledAndReaped) {
    struct Case {
        const char* name;
        std::string body;
        StdioLimits limits;
        std::regex message;
        bool byTime;
    };
    // Each limit pair leaves one bound far away: here the output cannot plausibly reach 64 MiB, so
    // time ends the child. The next pair allows 30 s but only 1 MiB, so output does.
    const StdioLimits second{1s, 64 * 1024 * 1024};
    const StdioLimits mebibyte{30s, 1024 * 1024};
    // `yes` writes its line without end: at least 1 MiB of whole lines came before the cut.
    const std::string endless = R"({"jsonrpc":"2.0","id":9,"result":{}})";
    // The endless line takes 37 bytes with its line feed, and 1048576 / 37 gives 28339 whole
    // lines. The pattern accepts 28000 to 39999, which leaves room for output read beyond the
    // limit. `exec` replaces the shell, so the process that hangs or floods is the launched child
    // itself. The unfinished `half a line` is not counted as a response.
    const Case cases[] = {
        {"never reads, never exits", "exec sleep 60\n", second,
         std::regex(R"(Incomplete MCP handshake \(received 0 responses\)\.)"), true},
        {"answers once, then hangs",
         "cat >/dev/null\necho '" + initReply + "'\nprintf 'half a line'\nexec sleep 60\n", second,
         std::regex(R"(Incomplete MCP handshake \(received 1 responses\)\.)"), true},
        {"writes standard output without end", "exec yes '" + endless + "'\n", mebibyte,
         std::regex(R"(Incomplete MCP handshake \(received (2[89]|3[0-9])\d{3} responses\)\.)"), false},
        {"writes standard error without end", "echo '" + initReply + "'\nexec yes >&2\n", mebibyte,
         std::regex(R"(Incomplete MCP handshake \(received 1 responses\)\.)"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const MCPSelfTestResult result = run(script("misbehaving", c.body), std::nullopt, c.limits);
        EXPECT_FALSE(result.passed);
        EXPECT_EQ(result.toolCount, 0);
        EXPECT_TRUE(std::regex_match(result.message, c.message)) << result.message;
        // A child stopped by time must have used its full second; one stopped by output may end
        // much sooner.
        EXPECT_GE(result.latencyMs, c.byTime ? 1000 : 1);
        EXPECT_LT(result.latencyMs, 20000) << "not ended by the limit of 30 s";
        EXPECT_TRUE(noChildLeft());
    }
}

} // namespace
} // namespace morvane
