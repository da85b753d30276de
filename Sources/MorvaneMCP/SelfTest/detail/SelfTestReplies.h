#pragma once

#include "MorvaneCore/JSON/JSONValue.h"
#include "MorvaneMCP/SelfTest/MCPSelfTestResult.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// What the stdio and HTTP self-tests share: their requests, how a reply's result is read and how
// results are made.
namespace morvane::SelfTestReplies {

// The initialize request of a client named `clientName`, version "1.0.0", offering "2025-06-18".
std::string initializeRequest(std::string_view clientName);
inline constexpr std::string_view initializedNotification =
    R"({"jsonrpc":"2.0","method":"notifications/initialized"})";
inline constexpr std::string_view toolsListRequest =
    R"({"jsonrpc":"2.0","id":2,"method":"tools/list","params":{}})";
inline constexpr std::string_view listScriptsRequest =
    R"({"jsonrpc":"2.0","id":3,"method":"tools/call","params":{"name":"list_scripts","arguments":{}}})";

// result.serverInfo.version when it is a text.
std::optional<std::string> serverVersion(const JSONValue& result);
// The number of elements of result.tools when it is an array, else 0.
std::int64_t toolCount(const JSONValue& result) noexcept;
// result.structuredContent.count truncated toward zero when it is a number; 0 otherwise, also for
// a number outside the 64-bit range.
std::int64_t scriptCount(const JSONValue& result) noexcept;

// Milliseconds since `start`, rounded to the nearest, at least 1.
std::int64_t latencySince(std::chrono::steady_clock::time_point start) noexcept;

// A result stamped now.
MCPSelfTestResult result(MCPTransportKind transport, bool passed, std::optional<std::string> serverVersion,
                         std::int64_t toolCount, std::int64_t scriptCount, std::int64_t latencyMs,
                         std::string message);
// A failed result: no version, both counts 0.
MCPSelfTestResult failure(MCPTransportKind transport, std::int64_t latencyMs, std::string message);
// "<prefix> handshake OK · <tools> tools · <scripts> scripts · <latency> ms".
std::string handshakeOKMessage(std::string_view prefix, std::int64_t toolCount, std::int64_t scriptCount,
                               std::int64_t latencyMs);

} // namespace morvane::SelfTestReplies
