#pragma once

#include "MorvaneCore/JSON/JSONValue.h"
#include "MorvaneCore/Models/MCPActivityState.h"
#include "MorvaneCore/Models/MCPClientConnectionRecord.h"
#include "MorvaneMCP/ClientSetup/AIProviderConfigState.h"
#include "MorvaneMCP/ClientSetup/AIProviderKind.h"
#include "MorvaneMCP/ClientSetup/AIProviderStatus.h"
#include "MorvaneMCP/ClientSetup/MCPConfigActionResult.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace morvane {

// Finds the server executable that AI clients launch, keeps a stable link to it, tells which
// clients are installed and whether their configuration holds this server's entry, and writes or
// removes that entry.
//
// Holds only the three places it was built with; every call looks at the file system afresh.
// Works synchronously on the caller's thread; two configurators writing one file at once are not
// guarded against (the last atomic write wins). Client paths are always taken under
// `homeDirectory`, never from the environment.
class MCPClientConfigurator {
public:
    using Path = std::filesystem::path;

    // The file name of the server executable.
    static constexpr std::string_view helperBinaryName = "morvane-mcp";
    // The server's name in every client configuration.
    static constexpr std::string_view serverName = "morvane";
    // The prompt the host application suggests sending from a client to try the connection.
    static constexpr std::string_view testPromptText =
        "Use the Morvane MCP server to list my scripts and confirm our connection is working.";

    MCPClientConfigurator(Path homeDirectory, Path applicationsDirectory,
                          std::optional<Path> bundledBinaryOverride);

    const Path& homeDirectory() const noexcept { return homeDirectory_; }
    const Path& applicationsDirectory() const noexcept { return applicationsDirectory_; }
    const std::optional<Path>& bundledBinaryOverride() const noexcept { return bundledBinaryOverride_; }

    // ---- The server executable and its stable link. None of these throws.

    // <home>/.local/bin/morvane-mcp.
    Path stableSymlinkURL() const;
    // The first executable of: the override, "morvane-mcp" beside the running program's own
    // executable, the installed application's copy under `applicationsDirectory`.
    std::optional<Path> locateBundledHelperBinary() const;
    // Makes the stable link lead to the located executable, creating or replacing it as needed;
    // the link when it is in place, else the executable's own path. Never removes or replaces the
    // executable itself, nor a directory. Without an executable: the link when it still leads to
    // one, else none.
    std::optional<Path> ensureStableHelperSymlink() const;
    // The path written into client configurations: the stable link whenever it can be made, else
    // the executable, else the stable link's path anyway. May create or replace the link.
    std::string resolvedCommandPath() const;
    // The path from resolvedCommandPath is executable.
    bool isHelperBinaryAvailable() const;

    // ---- Detection. None of these throws or touches the stable link.

    // The client's configuration file; absent for clients configured inside their own settings.
    std::optional<Path> configURL(AIProviderKind kind) const;
    // The client's application entry, command-line tool or settings folder was found.
    bool isProviderInstalled(AIProviderKind kind) const;
    AIProviderStatus inspectProvider(AIProviderKind kind, const MCPActivityState& activity) const;
    // Every client, in the order of aiProviderKindAllCases().
    std::vector<AIProviderStatus> inspectAllProviders(const MCPActivityState& activity) const;

    // The state of this server's entry in the configuration file at `url` (absent: manualOnly).
    // Every read or parse failure reads as notConfigured.
    AIProviderConfigState readConfigState(AIProviderKind kind, const std::optional<Path>& url) const;
    // A URL (http:// or https://) is configured unchecked; a command is configured when it names an
    // executable file (a leading tilde expanded to the account's home folder from the account
    // database), else needsUpdate. The payload is `value` as given.
    static AIProviderConfigState validateConfiguredCommandOrURL(std::string_view value);
    // The most recently seen journal record that belongs to this client, if any.
    static std::optional<MCPClientConnectionRecord>
    matchConnectedClient(AIProviderKind kind, const std::vector<MCPClientConnectionRecord>& records);

    // ---- Codex's TOML configuration, handled line by line (see CodexTOML.h).

    // The first "command" or "url" value of this server's table, unquoted; absent when none.
    static std::optional<std::string> extractMorvaneCommandFromCodexTOML(std::string_view text);
    // A TOML value as text: a basic string's escapes decoded, a literal string as it stands, an
    // unquoted value trimmed.
    static std::string unquoteTOMLString(std::string_view value);
    // The text without this server's table and its sub-tables.
    static std::string removeMorvaneFromCodexTOML(std::string_view text);
    // The text with this server's table, naming `command`, as its last table.
    static std::string upsertMorvaneInCodexTOML(std::string_view text, std::string_view command);

    // ---- Writing client configurations. Each change is preceded by a backup copy of the file
    // ("<file>.morvane-backup") and written atomically, keeping the file's permission bits and
    // writing through a symbolic link to its target. Failures throw MCPConfiguratorError or the
    // platform's own error (FileError, JSONError). A Codex file that defines this server other
    // than by its own table, or gives mcp_servers a value or makes it an array of tables, is
    // refused with MCPConfiguratorError before anything is written, and so is a JSON file holding
    // a number that the rewrite could not give back as it stands (an integer literal outside the
    // signed 64-bit range, a number beyond the range of a double).

    MCPConfigActionResult installDirectConfig(AIProviderKind kind) const;
    MCPConfigActionResult uninstallDirectConfig(AIProviderKind kind) const;

    // Replaces the backup of `url` with a copy of the file; none (and nothing done) when no file is
    // there.
    std::optional<Path> createBackupIfNeeded(const Path& url) const;
    // Writes the UTF-8 text atomically, creating the file's folder.
    void writeTextAtomically(std::string_view text, const Path& url) const;
    // Sets root[topKey][name] = entry in the JSON file (created when missing).
    void upsertJSONServer(const Path& url, std::string_view topKey, std::string_view name,
                          const JSONValue& entry) const;
    // Removes root[topKey][name] from the JSON file, rewriting it even when nothing was removed.
    void removeJSONServer(const Path& url, std::string_view topKey, std::string_view name) const;

    // ---- Install links, snippets and command lines. Each may create or replace the stable link,
    // except the HTTP snippet.

    // The one-click install link for VS Code and Cursor; none for every other client.
    std::optional<std::string> deeplinkURL(AIProviderKind kind) const;
    // {"mcpServers": {"morvane": {"args": [], "command": <path>}}}, pretty-printed; "{}" on failure.
    std::string standardStdioJSONSnippet() const;
    // {"mcpServers": {"morvane": {"url": "http://127.0.0.1:<port>/mcp"}}}, pretty-printed.
    std::string streamableHTTPJSONSnippet(std::int64_t port) const;
    // The shell command that registers the server with Gemini CLI, Claude Code or Codex (the path
    // shell-quoted when it needs it); none for every other client.
    std::optional<std::string> cliInstallCommand(AIProviderKind kind) const;

    // ---- The MCP bundle archive for Claude Desktop.

    // Packages the located executable (else the stable link, when it leads to one) with the
    // bundle manifest into a zip archive at `destination`, replacing what is there, and returns
    // `destination`. The stable link is left alone. Throws MCPConfiguratorError when no executable
    // is found or zip fails, otherwise the platform's own error (see MCPBundleExport.h).
    Path exportClaudeMCPBundle(const Path& destination) const;

private:
    // The install result: "Connected <client>. <restart hint>".
    static MCPConfigActionResult installedResult(AIProviderKind kind, const Path& url,
                                                 std::optional<Path> backup);

    Path homeDirectory_;
    Path applicationsDirectory_;
    std::optional<Path> bundledBinaryOverride_;
};

} // namespace morvane
