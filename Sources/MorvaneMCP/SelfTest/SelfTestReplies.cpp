/*
 * Builds the initialize request, reads single values out of reply results and assembles the
 * results of a self-test. The readers walk down one member at a time and turn a missing or wrongly
 * typed step into an absent version or a count of 0, so a caller need not check a reply's shape
 * first. Failures go through the same maker as successes, which stamps the time.
 */
#include "MorvaneMCP/SelfTest/detail/SelfTestReplies.h"

#include <cmath>

namespace morvane::SelfTestReplies {

std::string initializeRequest(std::string_view clientName) {
    // The name goes in as it is, without JSON escaping, so it must already be fit to stand inside
    // a JSON string.
    return R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-06-18",)"
           R"("capabilities":{},"clientInfo":{"name":")" +
           std::string(clientName) + R"(","version":"1.0.0"}}})";
}

std::optional<std::string> serverVersion(const JSONValue& result) {
    const JSONValue* serverInfo = result.member("serverInfo");
    const JSONValue* version = serverInfo != nullptr ? serverInfo->member("version") : nullptr;
    const std::string* text = version != nullptr ? version->stringValue() : nullptr;
    return text != nullptr ? std::optional<std::string>(*text) : std::nullopt;
}

std::int64_t toolCount(const JSONValue& result) noexcept {
    const JSONValue* tools = result.member("tools");
    const JSONValue::Array* array = tools != nullptr ? tools->arrayValue() : nullptr;
    return array != nullptr ? static_cast<std::int64_t>(array->size()) : 0;
}

std::int64_t scriptCount(const JSONValue& result) noexcept {
    const JSONValue* content = result.member("structuredContent");
    const JSONValue* count = content != nullptr ? content->member("count") : nullptr;
    // intValue truncates a finite double inside the 64-bit range and refuses every other one.
    return count != nullptr ? count->intValue().value_or(0) : 0;
}

std::int64_t latencySince(std::chrono::steady_clock::time_point start) noexcept {
    const double elapsed =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    // llround rounds halves away from zero: 12.5 gives 13, while 0.3 gives 0 and is raised to 1.
    // Results for runs that never got going pass a literal 0 instead.
    const auto rounded = static_cast<std::int64_t>(std::llround(elapsed));
    return rounded < 1 ? 1 : rounded;
}

MCPSelfTestResult result(MCPTransportKind transport, bool passed, std::optional<std::string> serverVersion,
                         std::int64_t toolCount, std::int64_t scriptCount, std::int64_t latencyMs,
                         std::string message) {
    // The values are matched to fields by position, so their order must follow the struct's. The
    // stamp comes from the system clock because a steady clock has no calendar time.
    return MCPSelfTestResult{
        transport,   passed,    std::move(serverVersion), toolCount,
        scriptCount, latencyMs, std::move(message),       std::chrono::system_clock::now()};
}

MCPSelfTestResult failure(MCPTransportKind transport, std::int64_t latencyMs, std::string message) {
    return result(transport, false, std::nullopt, 0, 0, latencyMs, std::move(message));
}

std::string handshakeOKMessage(std::string_view prefix, std::int64_t toolCount, std::int64_t scriptCount,
                               std::int64_t latencyMs) {
    // With "Stdio", 5, 2 and 31 this reads "Stdio handshake OK · 5 tools · 2 scripts · 31 ms".
    return std::string(prefix) + " handshake OK \u00B7 " + std::to_string(toolCount) + " tools \u00B7 " +
           std::to_string(scriptCount) + " scripts \u00B7 " + std::to_string(latencyMs) + " ms";
}

} // namespace morvane::SelfTestReplies
