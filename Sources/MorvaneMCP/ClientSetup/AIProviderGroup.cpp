/*
 * Maps each client family to its display name and back, using two arrays that share the enum's
 * order.
 */
#include "MorvaneMCP/ClientSetup/AIProviderGroup.h"

#include "MorvaneCore/Models/detail/EnumerationCases.h"

#include <array>
#include <cstddef>

namespace morvane {

namespace {

// This also sets the length of rawValues, where a forgotten name would still compile and leave an
// empty string.
constexpr std::array<AIProviderGroup, 4> allCases{AIProviderGroup::gemini, AIProviderGroup::claude,
                                                  AIProviderGroup::openAI, AIProviderGroup::editors};

// Indexed by the enumerator's value.
constexpr std::array<std::string_view, allCases.size()> rawValues{"Google Gemini", "Anthropic Claude",
                                                                  "OpenAI", "Code Editors"};

} // namespace

// The group must be a declared enumerator, as the index is unchecked; openAI has value 2 and gives
// "OpenAI".
std::string_view rawValue(AIProviderGroup group) noexcept {
    return rawValues[static_cast<std::size_t>(group)];
}
std::string_view id(AIProviderGroup group) noexcept {
    return rawValue(group);
}
std::span<const AIProviderGroup> aiProviderGroupAllCases() noexcept {
    return allCases;
}
std::optional<AIProviderGroup> aiProviderGroupFromRawValue(std::string_view raw) noexcept {
    return EnumerationCases::fromRawValue(allCases, raw);
}

} // namespace morvane
