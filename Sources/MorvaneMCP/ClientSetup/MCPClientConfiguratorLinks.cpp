// What the host application offers for copying or opening: install links, JSON snippets and
// command lines.

#include "MorvaneCore/Text/Unicode.h"
#include "MorvaneMCP/ClientSetup/MCPClientConfigurator.h"
#include "MorvaneMCP/ClientSetup/detail/InstallTextEncoding.h"

#include <exception>

namespace morvane {

namespace {

// Cursor's handler for install links, the host between "cursor://" and "/mcp/install".
constexpr std::string_view cursorInstallLinkHost = "anysphere.cursor-deeplink";

JSONValue stdioEntry(const std::string& command) {
    return JSONValue::object({{"command", command}, {"args", JSONValue::Array{}}});
}

// The snippet text: pretty-printed, keys sorted, slashes escaped, no final line feed.
std::string snippet(JSONValue entry) {
    try {
        JSONValue root =
            JSONValue::object({{"mcpServers", JSONValue::object({{"morvane", std::move(entry)}})}});
        return root.serialized(JSONWriteStyle::pretty);
    } catch (const std::exception&) {
        return "{}";
    }
}

} // namespace

std::optional<std::string> MCPClientConfigurator::deeplinkURL(AIProviderKind kind) const {
    const std::string command = resolvedCommandPath();
    // JSON text carries only UTF-8: a path that is not would reach the client altered.
    if (!Unicode::isValidUTF8(command)) {
        return std::nullopt;
    }
    try {
        using InstallTextEncoding::QueryCharacters;
        if (kind == AIProviderKind::vsCode) {
            JSONValue config = stdioEntry(command);
            config.objectValue()->insert_or_assign("name", JSONValue(std::string(serverName)));
            const std::string json = config.serialized();
            return "vscode:mcp/install?" +
                   InstallTextEncoding::percentEncoded(json, QueryCharacters::withoutDelimiters);
        }
        if (kind == AIProviderKind::cursor) {
            const std::string base64 = InstallTextEncoding::base64Encoded(stdioEntry(command).serialized());
            return "cursor://" + std::string(cursorInstallLinkHost) +
                   "/mcp/install?name=" + std::string(serverName) +
                   "&config=" + InstallTextEncoding::percentEncoded(base64, QueryCharacters::withoutBase64);
        }
    } catch (const std::exception&) {
    }
    return std::nullopt;
}

std::string MCPClientConfigurator::standardStdioJSONSnippet() const {
    const std::string command = resolvedCommandPath();
    return Unicode::isValidUTF8(command) ? snippet(stdioEntry(command)) : "{}";
}

std::string MCPClientConfigurator::streamableHTTPJSONSnippet(std::int64_t port) const {
    return snippet(JSONValue::object({{"url", "http://127.0.0.1:" + std::to_string(port) + "/mcp"}}));
}

std::optional<std::string> MCPClientConfigurator::cliInstallCommand(AIProviderKind kind) const {
    const std::string command = resolvedCommandPath();
    std::string_view prefix;
    switch (kind) {
    case AIProviderKind::geminiCLI:
        prefix = "gemini mcp add morvane ";
        break;
    case AIProviderKind::claudeCode:
        prefix = "claude mcp add --transport stdio morvane -- ";
        break;
    case AIProviderKind::codex:
        prefix = "codex mcp add morvane -- ";
        break;
    default:
        return std::nullopt;
    }
    // Pasted into a shell: a path with blanks or shell characters must stay one word.
    return std::string(prefix) + InstallTextEncoding::shellQuoted(command);
}

} // namespace morvane
