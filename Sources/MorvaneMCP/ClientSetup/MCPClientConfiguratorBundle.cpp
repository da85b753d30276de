#include "MorvaneCore/Platform/FileLinks.h"
#include "MorvaneMCP/ClientSetup/MCPClientConfigurator.h"
#include "MorvaneMCP/ClientSetup/MCPConfiguratorError.h"
#include "MorvaneMCP/ClientSetup/detail/MCPBundleExport.h"

namespace morvane {

MCPClientConfigurator::Path MCPClientConfigurator::exportClaudeMCPBundle(const Path& destination) const {
    std::optional<Path> executable = locateBundledHelperBinary();
    // The stable link is used as it is found, neither made nor repaired here.
    if (!executable && FileLinks::isExecutableFile(stableSymlinkURL())) {
        executable = stableSymlinkURL();
    }
    if (!executable) {
        throw MCPConfiguratorError("Could not locate the bundled morvane-mcp executable.");
    }
    return MCPBundleExport::exportBundle(*executable, destination);
}

} // namespace morvane
