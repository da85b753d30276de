#pragma once

#include "MorvaneCore/JSON/JSONValue.h"

#include <filesystem>
#include <string_view>

// Packaging of the server executable with its manifest into an MCP bundle archive (".mcpb", a zip
// archive holding "manifest.json" and "server/morvane-mcp"), for installation into Claude Desktop.
namespace morvane::MCPBundleExport {

// The zip program that builds the archive.
inline constexpr std::string_view zipProgram = "/usr/bin/zip";
// The name the archive is built under inside the staging folder. It has an extension, so that
// zip keeps it as given (zip appends ".zip" to a name without one).
inline constexpr std::string_view stagedArchiveName = "Morvane.mcpb";

// The bundle manifest; its "version" equals the server's version.
JSONValue manifest();

// Stages a copy of the executable at `executable` (symbolic links resolved, mode 0755) and the
// manifest in a fresh folder "morvane-mcpb-<UUID>" (mode 0700) of the temporary directory, runs
// `zip` there, and moves the archive to `destination` (copying it when the destination lies on
// another file system), replacing what was there; returns `destination`. The staging folder is
// removed on every way out. Throws MCPConfiguratorError when zip exits with a non-zero status,
// otherwise the platform's own error (FileError, PosixError, JSONError).
std::filesystem::path exportBundle(const std::filesystem::path& executable,
                                   const std::filesystem::path& destination,
                                   const std::filesystem::path& zip = std::filesystem::path(zipProgram));

} // namespace morvane::MCPBundleExport
