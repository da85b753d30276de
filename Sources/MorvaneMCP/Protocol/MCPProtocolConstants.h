#pragma once

#include <array>
#include <string_view>

namespace morvane::MCPProtocolConstants {

inline constexpr std::string_view serverName = "morvane";
inline constexpr std::string_view serverTitle = "Morvane Teleprompter";
// The package version of the build (the project version in CMakeLists.txt).
extern const std::string_view serverVersion;
inline constexpr std::string_view latestProtocolVersion = "2025-06-18";
// Newest first; the first entry is the one offered.
inline constexpr std::array<std::string_view, 3> supportedProtocolVersions = {"2025-06-18", "2025-03-26",
                                                                              "2024-11-05"};
// Sent in the initialize result.
extern const std::string_view serverInstructions;

} // namespace morvane::MCPProtocolConstants
