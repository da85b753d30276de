/*
 * Keeps the fixed facts about each AI client in one constant table and answers the per-client
 * queries from it. A query turns the enumerator into a row index and returns one field of that
 * row, so nothing is computed or allocated. The list of cases gives the table its length and is
 * also what the lookup by raw value receives. Enum, case list and table rows must therefore stay
 * in the same order.
 */
#include "MorvaneMCP/ClientSetup/AIProviderKind.h"

#include "MorvaneCore/Models/detail/EnumerationCases.h"

#include <array>
#include <cstddef>

namespace morvane {

namespace {

// The views and the span point at constants with static storage, so what the accessors return
// stays valid for the whole run.
struct Texts {
    std::string_view rawValue;
    std::string_view displayName;
    AIProviderGroup group;
    AIProviderInstallMechanism installMechanism;
    std::string_view shortDescription;
    std::string_view symbolName;
    std::string_view restartHint;
    std::span<const std::string_view> clientMatchTokens;
};

// A new client needs an entry here and a row at the same position in the table; with a row too few
// the code still compiles and the last client gets empty texts.
constexpr std::array<AIProviderKind, 8> allCases{
    AIProviderKind::geminiCLI,  AIProviderKind::antigravity, AIProviderKind::claudeDesktop,
    AIProviderKind::claudeCode, AIProviderKind::codex,       AIProviderKind::chatGPTDesktop,
    AIProviderKind::cursor,     AIProviderKind::vsCode,
};

// The token lists are named constants because a span in a constexpr row needs an array with static
// storage. Keep each array size equal to its number of tokens: a spare element would be an empty
// string, which is a substring of every key.
constexpr std::array<std::string_view, 3> geminiCLITokens{"gemini-cli", "gemini cli", "gemini"};
constexpr std::array<std::string_view, 2> antigravityTokens{"antigravity", "agy"};
// No bare "claude" here or in the next list, as it would match the keys of both Claude clients.
constexpr std::array<std::string_view, 3> claudeDesktopTokens{"claude-ai", "claude desktop",
                                                              "claude-desktop"};
constexpr std::array<std::string_view, 2> claudeCodeTokens{"claude-code", "claude code"};
constexpr std::array<std::string_view, 2> codexTokens{"codex", "openai-codex"};
// The key "openai-codex" contains "openai" as well as the Codex tokens, so the order in which
// clients are tried matters for it.
constexpr std::array<std::string_view, 2> chatGPTDesktopTokens{"chatgpt", "openai"};
constexpr std::array<std::string_view, 1> cursorTokens{"cursor"};
constexpr std::array<std::string_view, 4> vsCodeTokens{"visual studio code", "vscode", "vs code", "copilot"};

using enum AIProviderGroup;
using enum AIProviderInstallMechanism;

// Indexed by the enumerator's value. "\u2192" is the rightwards arrow.
constexpr std::array<Texts, allCases.size()> texts{{
    {"geminiCLI", "Gemini CLI", gemini, directConfig, "Writes to ~/.gemini/settings.json", "terminal",
     "Run `gemini` and type `/mcp` to see Morvane.", geminiCLITokens},
    {"antigravity", "Google Antigravity", gemini, directConfig, "Writes to ~/.gemini/config/mcp_config.json",
     "sparkles", "Open a new Antigravity session or reload MCP servers to see Morvane.", antigravityTokens},
    {"claudeDesktop", "Claude Desktop", claude, directConfig,
     "Writes to claude_desktop_config.json (or .mcpb)", "bubble.left.and.text.bubble.right",
     "Quit and reopen Claude Desktop so it loads Morvane.", claudeDesktopTokens},
    {"claudeCode", "Claude Code", claude, directConfig, "Writes to ~/.claude.json",
     "chevron.left.forwardslash.chevron.right",
     "Start a new `claude` session or run `/mcp` to verify Morvane.", claudeCodeTokens},
    {"codex", "OpenAI Codex", openAI, directConfig, "Writes to ~/.codex/config.toml", "cpu",
     "Start a new Codex session to use Morvane tools.", codexTokens},
    {"chatGPTDesktop", "ChatGPT Desktop", openAI, guidedCopy,
     "Add via Settings \u2192 Apps/Plugins \u2192 MCPs", "ellipsis.message",
     "Paste the Localhost HTTP URL or stdio binary path into ChatGPT Desktop's MCP settings.",
     chatGPTDesktopTokens},
    {"cursor", "Cursor", editors, deeplink, "One-click cursor:// deeplink", "cursorarrow.rays",
     "Confirm the install prompt inside Cursor.", cursorTokens},
    {"vsCode", "VS Code", editors, deeplink, "One-click vscode:mcp/install deeplink", "hammer",
     "Confirm the MCP install dialog inside VS Code.", vsCodeTokens},
}};

// The kind must be a declared enumerator, since the index is not checked. For example, codex has
// value 4 and selects the fifth row.
const Texts& textsOf(AIProviderKind kind) noexcept {
    return texts[static_cast<std::size_t>(kind)];
}

} // namespace

std::string_view rawValue(AIProviderKind kind) noexcept {
    return textsOf(kind).rawValue;
}
std::string_view id(AIProviderKind kind) noexcept {
    return textsOf(kind).rawValue;
}
std::string_view displayName(AIProviderKind kind) noexcept {
    return textsOf(kind).displayName;
}
AIProviderGroup group(AIProviderKind kind) noexcept {
    return textsOf(kind).group;
}
AIProviderInstallMechanism installMechanism(AIProviderKind kind) noexcept {
    return textsOf(kind).installMechanism;
}
std::string_view shortDescription(AIProviderKind kind) noexcept {
    return textsOf(kind).shortDescription;
}
std::string_view symbolName(AIProviderKind kind) noexcept {
    return textsOf(kind).symbolName;
}
// The table holds a plain view, so the result is never absent; an empty hint would come back as a
// present, empty text.
std::optional<std::string_view> restartHint(AIProviderKind kind) noexcept {
    return textsOf(kind).restartHint;
}
std::span<const std::string_view> clientMatchTokens(AIProviderKind kind) noexcept {
    return textsOf(kind).clientMatchTokens;
}
std::span<const AIProviderKind> aiProviderKindAllCases() noexcept {
    return allCases;
}
std::optional<AIProviderKind> aiProviderKindFromRawValue(std::string_view raw) noexcept {
    return EnumerationCases::fromRawValue(allCases, raw);
}

} // namespace morvane
