#pragma once

#include "MorvaneMCP/ClientSetup/AIProviderKind.h"

#include <filesystem>
#include <optional>
#include <string>

namespace morvane {

// A finished install or uninstall.
struct MCPConfigActionResult {
    AIProviderKind provider = AIProviderKind::geminiCLI;
    std::string message; // one or two sentences reporting the outcome
    std::optional<std::filesystem::path> configURL;
    std::optional<std::filesystem::path> backupURL; // the copy made before the change, if one was
    std::optional<std::string> deeplinkURL;         // never set by install or uninstall

    friend bool operator==(const MCPConfigActionResult&, const MCPConfigActionResult&) = default;
};

} // namespace morvane
