/*
 * Reduces the findings about one client to a single badge, with the strongest evidence tested
 * first.
 */
#include "MorvaneMCP/ClientSetup/AIProviderStatus.h"

namespace morvane {

AIProviderBadgeState AIProviderStatus::badgeState() const {
    if (matchedConnection) {
        return {AIProviderBadgeState::VerifiedConnected{
            matchedConnection->clientName, matchedConnection->lastSeenAt, matchedConnection->transport}};
    }
    // An entry outranks detection, so a configured client that was not detected still shows as
    // configured.
    if (configState.isConfigured()) {
        return {AIProviderBadgeState::Configured{}};
    }
    if (configState.isNeedsUpdate()) {
        return {AIProviderBadgeState::NeedsUpdate{}};
    }
    // Reached only when the entry is notConfigured or manualOnly.
    if (isInstalled) {
        return {AIProviderBadgeState::Detected{}};
    }
    return {AIProviderBadgeState::NotInstalled{}};
}

bool AIProviderStatus::isConfiguredOrVerified() const noexcept {
    return matchedConnection.has_value() || configState.isConfigured();
}

} // namespace morvane
