/*
 * Runs a server binary as a child process, writes a whole MCP handshake to its standard input and
 * judges the replies once the child has ended its output and exited. runStdioSelfTestSync drives
 * the steps in a fixed order: check the path, spawn, write, close stdin, read, wait, parse.
 * replyLines cuts the collected text into views, and readHandshake folds them into one Handshake
 * from which the verdict is drawn. One deadline covers the steps that wait on the child.
 * testStdioServer puts the run on a thread of its own and hands back a future.
 */
#include "MorvaneCore/JSON/JSONValue.h"
#include "MorvaneCore/Platform/ChildProcess.h"
#include "MorvaneCore/Platform/FileLinks.h"
#include "MorvaneCore/Platform/PosixError.h"
#include "MorvaneCore/Text/Unicode.h"
#include "MorvaneMCP/Protocol/JSONRPCResponse.h"
#include "MorvaneMCP/SelfTest/MCPServerSelfTester.h"
#include "MorvaneMCP/SelfTest/detail/SelfTestReplies.h"

#include <cerrno>
#include <string_view>
#include <vector>

namespace morvane::MCPServerSelfTester {

namespace {

using SteadyClock = std::chrono::steady_clock;

constexpr MCPTransportKind stdio = MCPTransportKind::stdio;

// The four request lines joined by line feeds, with one more at the end.
std::string handshakeInput() {
    // The requests carry the ids 1, 2 and 3 and the notification none; readHandshake switches on
    // the same numbers, so both must change together.
    return SelfTestReplies::initializeRequest("morvane-self-test-stdio") + "\n" +
           std::string(SelfTestReplies::initializedNotification) + "\n" +
           std::string(SelfTestReplies::toolsListRequest) + "\n" +
           std::string(SelfTestReplies::listScriptsRequest) + "\n";
}

// The reply lines of `output`: split at line feeds, each trimmed, the empty ones dropped. Only
// line feeds split: the server never writes a raw one inside a reply, while other line breaks
// (U+2028 in a script title, say) travel raw inside JSON strings. With `completeOnly`, text after
// the last line feed is left out.
std::vector<std::string_view> replyLines(std::string_view output, bool completeOnly) {
    if (completeOnly) {
        // Of "a\nb" only "a\n" is kept, since "b" may be half of a reply; without a line feed
        // nothing is kept.
        const std::size_t last = output.rfind('\n');
        output = last == std::string_view::npos ? std::string_view() : output.substr(0, last + 1);
    }
    // The views point into the text behind `output`, so the caller must keep that text alive and
    // unchanged while using them.
    std::vector<std::string_view> lines;
    while (!output.empty()) {
        const std::size_t lineFeed = output.find('\n');
        const std::string_view piece = Unicode::trimmed(output.substr(0, lineFeed));
        if (!piece.empty()) {
            lines.push_back(piece);
        }
        // Each pass removes at least one byte, or the whole rest when no line feed is left, so the
        // loop ends.
        output.remove_prefix(lineFeed == std::string_view::npos ? output.size() : lineFeed + 1);
    }
    return lines;
}

std::string incompleteMessage(std::size_t replies) {
    return "Incomplete MCP handshake (received " + std::to_string(replies) + " responses).";
}

// A child past the time limit or the output bound: killed, reaped, reported as incomplete with
// the whole reply lines it had written.
MCPSelfTestResult abandon(ChildProcess& child, SteadyClock::time_point start) {
    child.kill();
    const std::int64_t latency = SelfTestReplies::latencySince(start);
    // The views are only counted within this expression, so the text from takeStdout need not be
    // kept any longer.
    return SelfTestReplies::failure(stdio, latency,
                                    incompleteMessage(replyLines(child.takeStdout(), true).size()));
}

// What the replies gave: ids 1 to 3 seen, the version and the counts, or the error that ends the
// check.
struct Handshake {
    // The three flags record that a reply with that id came without an error, even if its result
    // was missing or of another shape.
    bool initialized = false;
    bool listedTools = false;
    bool calledTool = false;
    std::optional<std::string> serverVersion;
    std::int64_t toolCount = 0;
    std::int64_t scriptCount = 0;
    std::optional<JSONRPCErrorObject> error;
};

Handshake readHandshake(const std::vector<std::string_view>& lines) {
    Handshake handshake;
    for (std::string_view line : lines) {
        std::optional<JSONRPCResponse> response;
        try {
            response = JSONRPCResponse::fromJSON(JSONValue::parse(line));
        } catch (const JSONError&) {
            continue; // not a response
        }
        if (response->error()) {
            // The first error wins, whatever its id: later lines are not read, and what was
            // gathered before it no longer counts.
            handshake.error = *response->error();
            return handshake;
        }
        const std::int64_t* id = response->id() ? response->id()->intValue() : nullptr;
        // Without an integer id a message cannot be matched to a request, so it is passed over.
        // Replies may come in any order, and a repeated id overwrites what the earlier one gave.
        if (id == nullptr) {
            continue;
        }
        // Gives the reference below something to bind to when a reply has no result, so the three
        // readers need no case of their own for it.
        static const JSONValue noResult;
        const JSONValue& result = response->result() ? *response->result() : noResult;
        switch (*id) {
        case 1:
            handshake.initialized = true;
            handshake.serverVersion = SelfTestReplies::serverVersion(result);
            break;
        case 2:
            handshake.listedTools = true;
            handshake.toolCount = SelfTestReplies::toolCount(result);
            break;
        case 3:
            handshake.calledTool = true;
            handshake.scriptCount = SelfTestReplies::scriptCount(result);
            break;
        default:
            break;
        }
    }
    return handshake;
}

MCPSelfTestResult runStdioSelfTestSync(const std::string& executablePath,
                                       const std::optional<std::filesystem::path>& storageDirectory,
                                       const StdioLimits& limits) {
    const SteadyClock::time_point start = SteadyClock::now();
    // Fixed once and passed to each waiting step, so time spent on writing is no longer there for
    // reading or for the exit.
    const SteadyClock::time_point deadline = start + limits.overall;
    // Checked before the launch so that a wrong path gets its own message; the latency is 0
    // because nothing has run yet.
    if (!FileLinks::isExecutableFile(executablePath)) {
        return SelfTestReplies::failure(stdio, 0, "Helper binary not found at " + executablePath + ".");
    }

    std::vector<std::string> arguments{"--no-notify"};
    if (storageDirectory) {
        arguments.push_back("--storage-dir");
        arguments.push_back(storageDirectory->string());
    }
    ChildProcess::Options options;
    options.outputLimitBytes = limits.streamBytes;
    // An optional lets the child be made inside the try block and still live after it.
    std::optional<ChildProcess> launched;
    try {
        launched.emplace(ChildProcess::spawn(executablePath, arguments, options));
    } catch (const PosixError& error) {
        return SelfTestReplies::failure(stdio, 0,
                                        std::string("Could not launch morvane-mcp: ") +
                                            PosixError::description(error.errorNumber()));
    }
    ChildProcess& child = *launched;

    try {
        child.writeStdin(handshakeInput(), deadline);
        // Ends the child's input: a server that reads until end of file would otherwise keep
        // waiting, and the run would last until the deadline.
        child.closeStdin();
    } catch (const PosixError& error) {
        // Only a timeout counts as an incomplete handshake; any other write error, such as a
        // closed pipe, is reported with its own description and latency 0.
        if (error.errorNumber() == ETIMEDOUT) {
            return abandon(child, start);
        }
        child.kill();
        return SelfTestReplies::failure(stdio, 0,
                                        std::string("Failed writing MCP handshake to stdio: ") +
                                            PosixError::description(error.errorNumber()));
    }

    // Standard error is collected along the way, so a child that fills it cannot stall.
    try {
        // The exit is awaited only once standard output has ended; if either step gives false, the
        // child is killed and its whole lines are counted.
        if (!child.readStdoutToEnd(deadline) || !child.waitForExit(deadline)) {
            return abandon(child, start);
        }
    } catch (const PosixError&) {
        return abandon(child, start); // poll or wait4 failed: nothing more can be learnt from it
    }
    // Taken before standard error is awaited below, so that wait does not add to the reported
    // latency.
    const std::int64_t latency = SelfTestReplies::latencySince(start);
    const std::string output = child.takeStdout();
    if (!Unicode::isValidUTF8(output)) {
        return SelfTestReplies::failure(stdio, latency, "Received unreadable stdout from morvane-mcp.");
    }
    // The output has ended, so a last line without a line feed is whole and is kept, unlike in
    // abandon. `output` must outlive these views.
    const std::vector<std::string_view> lines = replyLines(output, false);
    const Handshake handshake = readHandshake(lines);
    // Tested before success, so one error reply fails the check even if the others were fine. Code
    // -32601 with "Method not found" reads "MCP error -32601: Method not found".
    if (handshake.error) {
        return SelfTestReplies::failure(stdio, latency,
                                        "MCP error " + std::to_string(handshake.error->code) + ": " +
                                            handshake.error->message);
    }
    // All three replies and at least one tool are required; a script count of 0 still passes.
    if (handshake.initialized && handshake.listedTools && handshake.calledTool && handshake.toolCount > 0) {
        return SelfTestReplies::result(stdio, true, handshake.serverVersion, handshake.toolCount,
                                       handshake.scriptCount, latency,
                                       SelfTestReplies::handshakeOKMessage("Stdio", handshake.toolCount,
                                                                           handshake.scriptCount, latency));
    }

    // A child that has exited may have left its standard error open to a process of its own.
    bool errorEnded = false;
    try {
        // Uses what is left of the same deadline. If it throws, errorEnded stays false and the
        // message falls back to the reply count.
        errorEnded = child.readStderrToEnd(deadline);
    } catch (const PosixError&) {
    }
    if (!errorEnded) {
        return SelfTestReplies::failure(stdio, latency, incompleteMessage(lines.size()));
    }
    const std::string errorOutput = child.takeStderr();
    // Text that is not valid UTF-8 is treated like an empty one. "bad option\n" on standard error
    // gives "Handshake failed: bad option"; with nothing there, the message counts the non-empty
    // output lines, including any that were not responses.
    const std::string_view errorText =
        Unicode::isValidUTF8(errorOutput) ? Unicode::trimmed(errorOutput) : std::string_view();
    return SelfTestReplies::failure(stdio, latency,
                                    errorText.empty() ? incompleteMessage(lines.size())
                                                      : "Handshake failed: " + std::string(errorText));
}

} // namespace

std::future<MCPSelfTestResult> testStdioServer(std::string executablePath,
                                               std::optional<std::filesystem::path> storageDirectory) {
    return testStdioServer(std::move(executablePath), std::move(storageDirectory), StdioLimits{});
}

std::future<MCPSelfTestResult> testStdioServer(std::string executablePath,
                                               std::optional<std::filesystem::path> storageDirectory,
                                               StdioLimits limits) {
    // The lambda owns its strings and limits, so the caller's may go away at once. With
    // std::launch::async the run starts on its own thread, and destroying the last reference to
    // the future's state blocks until it is done.
    return std::async(std::launch::async, [executablePath = std::move(executablePath),
                                           storageDirectory = std::move(storageDirectory), limits] {
        return runStdioSelfTestSync(executablePath, storageDirectory, limits);
    });
}

} // namespace morvane::MCPServerSelfTester
