#pragma once

#include "MorvaneCore/Models/MCPClientConnectionRecord.h"
#include "MorvaneMCP/ClientSetup/AIProviderBadgeState.h"
#include "MorvaneMCP/ClientSetup/AIProviderConfigState.h"
#include "MorvaneMCP/ClientSetup/AIProviderKind.h"

#include <filesystem>
#include <optional>

namespace morvane {

// What the configurator found out about one client. Identified by its provider.
struct AIProviderStatus {
    AIProviderKind provider = AIProviderKind::geminiCLI;
    bool isInstalled = false;                       // detected on this machine
    std::optional<std::filesystem::path> configURL; // absent for clients configured by hand
    AIProviderConfigState configState = AIProviderConfigState::notConfigured();
    std::optional<MCPClientConnectionRecord> matchedConnection; // the journal's record of this client

    AIProviderKind id() const noexcept { return provider; }

    // A journal connection wins; then the entry's state; then whether the client is installed.
    AIProviderBadgeState badgeState() const;
    // A journal connection or a configured entry; an entry that needs updating does not count.
    bool isConfiguredOrVerified() const noexcept;

    friend bool operator==(const AIProviderStatus&, const AIProviderStatus&) = default;
};

} // namespace morvane
