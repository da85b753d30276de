#pragma once

#include "MorvaneMCP/ClientSetup/AIProviderGroup.h"
#include "MorvaneMCP/ClientSetup/AIProviderInstallMechanism.h"

#include <optional>
#include <span>
#include <string_view>

namespace morvane {

// The AI clients the integration component knows, in the order in which they are listed and
// inspected.
enum class AIProviderKind {
    geminiCLI,
    antigravity,
    claudeDesktop,
    claudeCode,
    codex,
    chatGPTDesktop,
    cursor,
    vsCode,
};

// The case name; also the case's `id`.
std::string_view rawValue(AIProviderKind kind) noexcept;
std::string_view id(AIProviderKind kind) noexcept;
// The name used in every message about the client.
std::string_view displayName(AIProviderKind kind) noexcept;
AIProviderGroup group(AIProviderKind kind) noexcept;
AIProviderInstallMechanism installMechanism(AIProviderKind kind) noexcept;
std::string_view shortDescription(AIProviderKind kind) noexcept;
std::string_view symbolName(AIProviderKind kind) noexcept; // SF Symbols name
// The sentence appended to the install message; every client has one today.
std::optional<std::string_view> restartHint(AIProviderKind kind) noexcept;
// Lower-case substrings of a journal client key that identify this client, in the order tried.
std::span<const std::string_view> clientMatchTokens(AIProviderKind kind) noexcept;
// Every case, in declaration order.
std::span<const AIProviderKind> aiProviderKindAllCases() noexcept;
// Exactly one of the case names, compared case-sensitively; anything else is absent.
std::optional<AIProviderKind> aiProviderKindFromRawValue(std::string_view rawValue) noexcept;

} // namespace morvane
