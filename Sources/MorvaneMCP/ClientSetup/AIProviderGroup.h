#pragma once

#include <optional>
#include <span>
#include <string_view>

namespace morvane {

// The families the AI clients fall into, in display order.
enum class AIProviderGroup { gemini, claude, openAI, editors };

// The family's display name ("Google Gemini", "Anthropic Claude", "OpenAI", "Code Editors"); also
// its `id`.
std::string_view rawValue(AIProviderGroup group) noexcept;
std::string_view id(AIProviderGroup group) noexcept;
// Every case, in declaration order.
std::span<const AIProviderGroup> aiProviderGroupAllCases() noexcept;
// Exactly one of the display names, compared case-sensitively; the case names are not accepted.
std::optional<AIProviderGroup> aiProviderGroupFromRawValue(std::string_view rawValue) noexcept;

} // namespace morvane
