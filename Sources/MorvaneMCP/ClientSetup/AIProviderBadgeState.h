#pragma once

#include "MorvaneCore/Models/MCPTransportKind.h"

#include <chrono>
#include <string>
#include <variant>

namespace morvane {

// The one-glance summary of a client that the host application shows.
struct AIProviderBadgeState {
    // The activity journal holds a connection from this client.
    struct VerifiedConnected {
        std::string clientName;
        std::chrono::system_clock::time_point lastSeenAt;
        MCPTransportKind transport = MCPTransportKind::stdio;
        friend bool operator==(const VerifiedConnected&, const VerifiedConnected&) = default;
    };
    struct Configured {
        friend bool operator==(const Configured&, const Configured&) = default;
    };
    struct NeedsUpdate {
        friend bool operator==(const NeedsUpdate&, const NeedsUpdate&) = default;
    };
    // Installed, without a usable entry.
    struct Detected {
        friend bool operator==(const Detected&, const Detected&) = default;
    };
    struct NotInstalled {
        friend bool operator==(const NotInstalled&, const NotInstalled&) = default;
    };

    std::variant<VerifiedConnected, Configured, NeedsUpdate, Detected, NotInstalled> value;

    friend bool operator==(const AIProviderBadgeState&, const AIProviderBadgeState&) = default;
};

} // namespace morvane
