#pragma once

namespace morvane {

// How a client receives this server's entry. Informational: installing writes the configuration
// file of every client that has one, whatever its mechanism.
enum class AIProviderInstallMechanism {
    deeplink,     // the host application opens an install link that the client handles
    directConfig, // the configurator writes the client's configuration file
    guidedCopy,   // the user copies the command path, a snippet or the HTTP address by hand
};

} // namespace morvane
