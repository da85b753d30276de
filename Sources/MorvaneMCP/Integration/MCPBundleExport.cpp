#include "MorvaneMCP/Integration/MCPBundleExport.h"

#include "MorvaneCore/Platform/ChildProcess.h"
#include "MorvaneCore/Platform/FileLinks.h"
#include "MorvaneCore/Platform/FileSystem.h"
#include "MorvaneCore/Platform/UUID.h"
#include "MorvaneMCP/Integration/MCPConfiguratorError.h"
#include "MorvaneMCP/Protocol/MCPProtocolConstants.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <system_error>

namespace morvane::MCPBundleExport {

namespace {

namespace fs = std::filesystem;

// The bundle's own version constant: the project version, as the server's is.
constexpr std::string_view bundleVersion = MORVANE_SERVER_VERSION;

fs::path temporaryDirectory() {
    const char* value = std::getenv("TMPDIR");
    return value != nullptr && *value != '\0' ? fs::path(value) : fs::path("/tmp");
}

// Removes the staging folder with everything in it when the export ends, however it ends; a
// failure to remove is ignored.
class StagingFolder {
public:
    // Creates the folder (mode 0700, so that no other user can read or replace what is staged)
    // and its missing parents.
    explicit StagingFolder(fs::path path) : path_(std::move(path)) {
        FileSystem::createDirectories(path_.parent_path());
        if (::mkdir(path_.c_str(), 0700) != 0) {
            throw FileError(errno, "create directory \"" + path_.string() + "\"");
        }
    }
    ~StagingFolder() {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    StagingFolder(const StagingFolder&) = delete;
    StagingFolder& operator=(const StagingFolder&) = delete;

    const fs::path& path() const noexcept { return path_; }

private:
    fs::path path_;
};

// The file a path leads to, every symbolic link resolved.
fs::path resolvingLinks(const fs::path& path) {
    char resolved[PATH_MAX];
    if (::realpath(path.c_str(), resolved) == nullptr) {
        throw FileError(errno, "resolve \"" + path.string() + "\"");
    }
    return fs::path(resolved);
}

// Removes whatever is at `path`: a file, a link (not what it leads to) or a folder with its
// contents. Nothing there is fine.
void removeEntry(const fs::path& path) {
    if (!FileLinks::entryExists(path)) {
        return;
    }
    if (!FileLinks::isDirectoryEntry(path)) {
        FileLinks::removeNonDirectory(path);
        return;
    }
    std::error_code error;
    fs::remove_all(path, error);
    if (error) {
        throw FileError(error.value(), "remove \"" + path.string() + "\"");
    }
}

// Moves the file, copying it when `to` lies on another file system.
void moveFile(const fs::path& from, const fs::path& to) {
    if (::rename(from.c_str(), to.c_str()) == 0) {
        return;
    }
    if (errno != EXDEV) {
        throw FileError(errno, "move \"" + from.string() + "\" to \"" + to.string() + "\"");
    }
    FileSystem::copyFile(from, to, FileSystem::Durability::durable);
}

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
    FileSystem::copyFile(resolvingLinks(executable), copy, FileSystem::Durability::fast);
    if (::chmod(copy.c_str(), 0755) != 0) {
        throw FileError(errno, "set the permissions of \"" + copy.string() + "\"");
    }
    FileSystem::writeFileAtomically(staging.path() / "manifest.json",
                                    manifest().serialized(JSONWriteStyle::pretty),
                                    FileSystem::Durability::fast);

    FileSystem::createDirectories(destination.parent_path());
    removeEntry(destination);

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
    moveFile(archive, destination);
    return destination;
}

} // namespace morvane::MCPBundleExport
