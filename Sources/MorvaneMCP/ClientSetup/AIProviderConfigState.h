#pragma once

#include <string>
#include <utility>
#include <variant>

namespace morvane {

// The state of this server's entry in one client's configuration.
struct AIProviderConfigState {
    // The entry names a URL or an executable file; the text as found in the file.
    struct Configured {
        std::string commandOrURL;
        friend bool operator==(const Configured&, const Configured&) = default;
    };
    // The entry exists but its command is no executable file; the text as found.
    struct NeedsUpdate {
        std::string existingCommand;
        friend bool operator==(const NeedsUpdate&, const NeedsUpdate&) = default;
    };
    // The client has a configuration file location but no usable entry in it (no file, an
    // unreadable or unparsable one, no entry, or one without a usable value).
    struct NotConfigured {
        friend bool operator==(const NotConfigured&, const NotConfigured&) = default;
    };
    // The client has no configuration file location; the user configures it by hand.
    struct ManualOnly {
        friend bool operator==(const ManualOnly&, const ManualOnly&) = default;
    };

    std::variant<Configured, NeedsUpdate, NotConfigured, ManualOnly> value;

    static AIProviderConfigState configured(std::string commandOrURL) {
        return {Configured{std::move(commandOrURL)}};
    }
    static AIProviderConfigState needsUpdate(std::string existingCommand) {
        return {NeedsUpdate{std::move(existingCommand)}};
    }
    static AIProviderConfigState notConfigured() { return {NotConfigured{}}; }
    static AIProviderConfigState manualOnly() { return {ManualOnly{}}; }

    bool isConfigured() const noexcept { return std::holds_alternative<Configured>(value); }
    bool isNeedsUpdate() const noexcept { return std::holds_alternative<NeedsUpdate>(value); }

    friend bool operator==(const AIProviderConfigState&, const AIProviderConfigState&) = default;
};

} // namespace morvane
