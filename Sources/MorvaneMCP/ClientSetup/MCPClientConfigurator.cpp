// The configurator's fields and the server executable: where it is, and the stable link to it.

#include "MorvaneMCP/ClientSetup/MCPClientConfigurator.h"

#include "MorvaneCore/Platform/FileLinks.h"
#include "MorvaneCore/Platform/FileSystem.h"
#include "MorvaneCore/Platform/RunningProcess.h"

#include <exception>
#include <utility>

namespace morvane {

namespace fs = std::filesystem;

namespace {

// A relative path taken against the current folder, as a file URL is: written into a link or a
// client's configuration, a relative path would be read against another folder.
fs::path absolutePath(fs::path path) {
    std::error_code error;
    fs::path result = fs::absolute(path, error);
    if (error) {
        return path;
    }
    return result;
}

} // namespace

MCPClientConfigurator::MCPClientConfigurator(Path homeDirectory, Path applicationsDirectory,
                                             std::optional<Path> bundledBinaryOverride)
    : homeDirectory_(absolutePath(std::move(homeDirectory))),
      applicationsDirectory_(absolutePath(std::move(applicationsDirectory))),
      bundledBinaryOverride_(bundledBinaryOverride
                                 ? std::optional<Path>(absolutePath(std::move(*bundledBinaryOverride)))
                                 : std::nullopt) {}

MCPClientConfigurator::Path MCPClientConfigurator::stableSymlinkURL() const {
    return homeDirectory_ / ".local" / "bin" / std::string(helperBinaryName);
}

std::optional<MCPClientConfigurator::Path> MCPClientConfigurator::locateBundledHelperBinary() const {
    if (bundledBinaryOverride_ && FileLinks::isExecutableFile(*bundledBinaryOverride_)) {
        return bundledBinaryOverride_;
    }
    if (const std::optional<Path> running = RunningProcess::executablePath()) {
        Path sibling = running->parent_path() / std::string(helperBinaryName);
        if (FileLinks::isExecutableFile(sibling)) {
            return sibling;
        }
    }
    // The installed application's copy; its bundle layout never exists on Linux, but a copy put
    // there deliberately is still honoured.
    Path installed =
        applicationsDirectory_ / "Morvane.app" / "Contents" / "MacOS" / std::string(helperBinaryName);
    if (FileLinks::isExecutableFile(installed)) {
        return installed;
    }
    return std::nullopt;
}

std::optional<MCPClientConfigurator::Path> MCPClientConfigurator::ensureStableHelperSymlink() const {
    const Path link = stableSymlinkURL();
    std::optional<Path> executable = locateBundledHelperBinary();
    if (!executable) {
        if (FileLinks::isExecutableFile(link)) {
            return link;
        }
        return std::nullopt;
    }
    try {
        FileSystem::createDirectories(link.parent_path());
    } catch (const std::exception&) {
        return executable;
    }
    // The executable may itself live at the link path (installed with --prefix ~/.local), under
    // this or another name for it, or be named by a path that reaches the link through linked
    // folders: it is already where clients will look, and must survive.
    if (executable->lexically_normal() == link.lexically_normal()) {
        return link;
    }
    const std::optional<FileLinks::FileIdentity> atLink = FileLinks::identity(link, /*followLinks=*/false);
    if (atLink && (atLink == FileLinks::identity(*executable, /*followLinks=*/true) ||
                   atLink == FileLinks::identity(*executable, /*followLinks=*/false))) {
        return link;
    }
    if (atLink) {
        if (FileSystem::linkDestination(link) == std::optional<std::string>(executable->string())) {
            return link;
        }
        // Whatever else is there (an old link, a stale copy) gives way, except a directory; a
        // failure shows up as the failed link below.
        try {
            FileLinks::removeNonDirectory(link);
        } catch (const std::exception&) {
        }
    }
    try {
        FileLinks::createSymbolicLink(*executable, link);
        return link;
    } catch (const std::exception&) {
        return executable;
    }
}

std::string MCPClientConfigurator::resolvedCommandPath() const {
    if (const std::optional<Path> link = ensureStableHelperSymlink()) {
        return link->string();
    }
    if (const std::optional<Path> executable = locateBundledHelperBinary()) {
        return executable->string();
    }
    return stableSymlinkURL().string();
}

bool MCPClientConfigurator::isHelperBinaryAvailable() const {
    return FileLinks::isExecutableFile(resolvedCommandPath());
}

} // namespace morvane
