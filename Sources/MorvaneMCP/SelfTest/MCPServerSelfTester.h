#pragma once

#include "MorvaneMCP/SelfTest/MCPSelfTestResult.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <future>
#include <optional>
#include <string>

// Checks that the MCP server really answers: a short conversation (initialize, tools/list, a
// list_scripts call) either with a freshly launched server process over stdio or with the running
// loopback HTTP endpoint. Every problem becomes a result with passed false; nothing is thrown.
// The clients call themselves "morvane-self-test-stdio" and "morvane-self-test-http", which the
// server never journals, and the stdio child runs with --no-notify, so a check leaves no trace.
//
// Each check runs on a thread of its own and touches no shared state, so several may run at once.
// The returned future's destructor waits for its check, as std::async's futures do.
namespace morvane::MCPServerSelfTester {

// Bounds on one stdio check. A child that hangs or writes without end (a path to some other
// program) is killed and reaped once either is passed, and the check reports an incomplete
// handshake.
struct StdioLimits {
    std::chrono::milliseconds overall = std::chrono::seconds(30); // from launch to the child's end
    std::size_t streamBytes =
        std::size_t{64} * 1024 * 1024; // the most read of standard output and of standard error
};

// Launches the executable at `executablePath` with "--no-notify" and, when given,
// "--storage-dir" and the directory; writes the four request lines, closes its input and reads
// the replies until its output ends.
std::future<MCPSelfTestResult> testStdioServer(std::string executablePath,
                                               std::optional<std::filesystem::path> storageDirectory);
std::future<MCPSelfTestResult> testStdioServer(std::string executablePath,
                                               std::optional<std::filesystem::path> storageDirectory,
                                               StdioLimits limits);

// Bounds on one HTTP check. An answer body past the bound (some other program on the port,
// streaming without end) ends the request at once, and the check fails.
struct HTTPLimits {
    std::size_t answerBytes = std::size_t{64} * 1024 * 1024; // the most read of one answer's body
};

// Posts initialize, tools/list and the list_scripts call to http://127.0.0.1:<port>/mcp, carrying
// the session id that initialize returned. Each request may take 5 seconds in all, and fails when
// connecting takes 4 seconds or no byte arrives for 4 seconds.
std::future<MCPSelfTestResult> testHTTPServer(std::int64_t port);
std::future<MCPSelfTestResult> testHTTPServer(std::int64_t port, HTTPLimits limits);

} // namespace morvane::MCPServerSelfTester
