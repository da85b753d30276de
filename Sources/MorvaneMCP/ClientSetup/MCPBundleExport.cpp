#include "MorvaneMCP/ClientSetup/detail/MCPBundleExport.h"

#include "MorvaneCore/Platform/ChildProcess.h"
#include "MorvaneCore/Platform/Environment.h"
#include "MorvaneCore/Platform/FileLinks.h"
#include "MorvaneCore/Platform/FileSystem.h"
#include "MorvaneCore/Platform/UUID.h"
#include "MorvaneMCP/ClientSetup/MCPConfiguratorError.h"
#include "MorvaneMCP/Protocol/MCPProtocolConstants.h"

#include <optional>
#include <string>

namespace morvane::MCPBundleExport {

namespace {

namespace fs = std::filesystem;

// The bundle's own version constant: the project version, as the server's is.
constexpr std::string_view bundleVersion = MORVANE_SERVER_VERSION;

// Absolute, so that it names the same place for zip, which runs inside the staging folder and is
// handed the archive's path there.
fs::path temporaryDirectory() {
    const std::optional<std::string_view> value = Environment::value("TMPDIR");
    const fs::path directory = value && !value->empty() ? fs::path(*value) : fs::path("/tmp");
    std::error_code error;
    const fs::path absolute = fs::absolute(directory, error);
    return error ? directory : absolute;
}

// Removes the staging folder with everything in it when the export ends, however it ends; a
// failure to remove is ignored.
class StagingFolder {
public:
    // Creates the folder (mode 0700, so that no other user can read or replace what is staged)
    // and its missing parents.
    explicit StagingFolder(fs::path path) : path_(std::move(path)) {
        FileSystem::createDirectories(path_.parent_path());
        FileSystem::createDirectory(path_, 0700);
    }
    ~StagingFolder() {
        try {
            FileSystem::removeAll(path_);
        } catch (const FileError&) {
        }
    }
    StagingFolder(const StagingFolder&) = delete;
    StagingFolder& operator=(const StagingFolder&) = delete;

    const fs::path& path() const noexcept { return path_; }

private:
    fs::path path_;
};

} // namespace

JSONValue manifest() {
    return JSONValue::object({
        {"manifest_version", "0.2"},
        {"name", MCPProtocolConstants::serverName},
        {"display_name", MCPProtocolConstants::serverTitle},
        {"version", bundleVersion},
        {"description", "Create, edit, search, organize, and time teleprompter scripts directly inside your "
                        "local Morvane library."},
        {"author", JSONValue::object({{"name", "Morvane"}})},
        {"server", JSONValue::object({
                       {"type", "binary"},
                       {"entry_point", "server/morvane-mcp"},
                       {"mcp_config", JSONValue::object({{"command", "${__dirname}/server/morvane-mcp"},
                                                         {"args", JSONValue::Array{}}})},
                   })},
        // The platform whose executable the archive holds.
        {"compatibility", JSONValue::object({{"platforms", JSONValue::array({"linux"})}})},
    });
}

fs::path exportBundle(const fs::path& executable, const fs::path& destination, const fs::path& zip) {
    const StagingFolder staging(temporaryDirectory() / ("morvane-mcpb-" + UUID::random().uuidString()));
    const fs::path server = staging.path() / "server";
    FileSystem::createDirectories(server);

    // The file itself, not a link to it.
    const fs::path copy = server / "morvane-mcp";
    FileSystem::copyFile(FileLinks::resolved(executable), copy, FileSystem::Durability::fast);
    FileSystem::setPermissions(copy, 0755);
    FileSystem::writeFileAtomically(staging.path() / "manifest.json",
                                    manifest().serialized(JSONWriteStyle::pretty),
                                    FileSystem::Durability::fast);

    FileSystem::createDirectories(destination.parent_path());
    FileSystem::removeAll(destination);

    // zip writes a fixed name in the staging folder, since it would append ".zip" to a
    // destination without an extension; the archive is moved into place afterwards.
    const fs::path archive = staging.path() / stagedArchiveName;
    ChildProcess::Options options;
    options.workingDirectory = staging.path();
    ChildProcess zipping =
        ChildProcess::spawn(zip, {"-r", "-q", archive.string(), "manifest.json", "server"}, options);
    zipping.closeStdin();
    const std::optional<ChildProcess::Exit> exit =
        zipping.waitForExit(ChildProcess::Clock::time_point::max());
    if (!exit || exit->status != 0) {
        throw MCPConfiguratorError("Failed to package Morvane.mcpb archive (zip exited " +
                                   std::to_string(exit ? exit->status : -1) + ").");
    }
    FileSystem::moveFile(archive, destination, FileSystem::Durability::durable);
    return destination;
}

} // namespace morvane::MCPBundleExport
