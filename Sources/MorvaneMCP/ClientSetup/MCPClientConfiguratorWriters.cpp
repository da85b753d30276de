// Writing client configurations: install, uninstall, the backup copy, and the JSON and Codex TOML
// rewrites behind them.

#include "MorvaneCore/Platform/FileLinks.h"
#include "MorvaneCore/Platform/FileSystem.h"
#include "MorvaneCore/Text/Unicode.h"
#include "MorvaneMCP/ClientSetup/MCPClientConfigurator.h"
#include "MorvaneMCP/ClientSetup/MCPConfiguratorError.h"
#include "MorvaneMCP/ClientSetup/detail/CodexTOML.h"
#include "MorvaneMCP/ClientSetup/detail/JSONConfigNumbers.h"

#include <cerrno>

namespace morvane {

namespace {

constexpr std::string_view backupExtension = ".morvane-backup";

// Meant for the JSON clients; Codex takes the TOML path before this is asked. Reading uses the
// same pair of keys.
std::string_view topKeyOf(AIProviderKind kind) noexcept {
    return kind == AIProviderKind::vsCode ? "servers" : "mcpServers";
}

// A configuration file in the form every client reads and people can diff: pretty-printed, keys
// sorted, one final line feed.
std::string configurationText(const JSONValue& root) {
    std::string text = root.serialized(JSONWriteStyle::pretty);
    text.push_back('\n');
    return text;
}

// The Codex file's text, or the empty text when there is none. Refuses, before anything is
// written, a file that a line-by-line edit would leave unloadable.
std::string codexText(const MCPClientConfigurator::Path& url, bool mustExist) {
    std::string text;
    // An install passes false, so a missing file starts as empty text. An uninstall passes true
    // and reads without asking, since it has already found the file.
    if (mustExist || FileSystem::exists(url)) {
        text = FileSystem::readFile(url);
        if (!Unicode::isValidUTF8(text)) {
            throw FileError(EILSEQ, "read \"" + url.string() + "\" as UTF-8 text");
        }
    }
    // With mcp_servers.morvane = { command = "x" } at the root, adding the table
    // [mcp_servers.morvane] would define the same key twice, which TOML forbids.
    if (CodexTOML::definesMorvaneOutsideItsTable(text)) {
        throw MCPConfiguratorError(
            "Codex config defines morvane in a form this installer cannot edit; edit " + url.string() +
            " by hand.");
    }
    // After mcp_servers = {} the inline table is closed, and TOML does not let a later
    // [mcp_servers.morvane] header extend it.
    if (CodexTOML::definesServersAsValueOrArray(text)) {
        throw MCPConfiguratorError(
            "Codex config defines mcp_servers in a form this installer cannot edit; edit " + url.string() +
            " by hand.");
    }
    return text;
}

// Refuses, before anything is written, a JSON file holding a number that the rewrite would alter
// or could not read: every number the install does not touch must come back as it was.
void requireNumbersKept(const MCPClientConfigurator::Path& url) {
    // 9223372036854775807 passes and 9223372036854775808 is refused, being one past the signed
    // 64-bit range. The result is tested for presence alone, because a view into the temporary
    // file text would not outlive this expression.
    if (FileSystem::exists(url) && JSONConfigNumbers::firstNumberNotKept(FileSystem::readFile(url))) {
        throw MCPConfiguratorError(url.string() +
                                   " holds a number this installer cannot keep exactly; edit it by hand.");
    }
}

// Configuration files are UTF-8 text; what is not cannot be written without being altered.
void requireUTF8(std::string_view text) {
    if (!Unicode::isValidUTF8(text)) {
        throw MCPConfiguratorError("Failed to encode UTF-8 text.");
    }
}

} // namespace

std::optional<std::string> MCPClientConfigurator::extractMorvaneCommandFromCodexTOML(std::string_view text) {
    return CodexTOML::extractMorvaneCommand(text);
}

std::string MCPClientConfigurator::unquoteTOMLString(std::string_view value) {
    return CodexTOML::unquoteString(value);
}

std::string MCPClientConfigurator::removeMorvaneFromCodexTOML(std::string_view text) {
    return CodexTOML::removeMorvane(text);
}

// The entry is replaced, not merged: settings a user added to this server's table do not survive a
// new install.
std::string MCPClientConfigurator::upsertMorvaneInCodexTOML(std::string_view text, std::string_view command) {
    return CodexTOML::upsertMorvane(text, command);
}

// Safe to repeat, as the old entry gives way to the new one. The number check and the Codex checks
// come before the backup, so a file they refuse also leaves the previous backup as it was.
MCPConfigActionResult MCPClientConfigurator::installDirectConfig(AIProviderKind kind) const {
    const std::optional<Path> url = configURL(kind);
    if (!url) {
        throw MCPConfiguratorError(std::string(displayName(kind)) +
                                   " is configured inside its own Settings UI.");
    }
    const std::string command = resolvedCommandPath();
    if (kind == AIProviderKind::codex) {
        const std::string oldText = codexText(*url, /*mustExist=*/false);
        // The backup must precede the write, since it copies the file as it stands on disk.
        std::optional<Path> backup = createBackupIfNeeded(*url);
        writeTextAtomically(upsertMorvaneInCodexTOML(oldText, command), *url);
        return installedResult(kind, *url, std::move(backup));
    }
    requireNumbersKept(*url);
    std::optional<Path> backup = createBackupIfNeeded(*url);
    // The JSON writer would put U+FFFD in place of a byte that is no UTF-8.
    requireUTF8(command);
    JSONValue entry = JSONValue::object({{"command", command}, {"args", JSONValue::Array{}}});
    // VS Code's entry also names its transport, beside the different top key.
    if (kind == AIProviderKind::vsCode) {
        entry.objectValue()->insert_or_assign("type", JSONValue("stdio"));
    }
    upsertJSONServer(*url, topKeyOf(kind), serverName, entry);
    return installedResult(kind, *url, std::move(backup));
}

MCPConfigActionResult MCPClientConfigurator::installedResult(AIProviderKind kind, const Path& url,
                                                             std::optional<Path> backup) {
    // Without a restart hint the message ends in a blank after the full stop, which the trimming
    // below removes.
    const std::string message = "Connected " + std::string(displayName(kind)) + ". " +
                                std::string(restartHint(kind).value_or(std::string_view()));
    return MCPConfigActionResult{kind, std::string(Unicode::trimmedSpacesAndTabs(message)), url,
                                 std::move(backup), std::nullopt};
}

MCPConfigActionResult MCPClientConfigurator::uninstallDirectConfig(AIProviderKind kind) const {
    const std::optional<Path> url = configURL(kind);
    if (!url) {
        throw MCPConfiguratorError(std::string(displayName(kind)) + " does not use a local config file.");
    }
    // A missing file means the goal is already reached, so this is reported as a result and not as
    // an error, with no backup.
    if (!FileSystem::exists(*url)) {
        return MCPConfigActionResult{kind, std::string(displayName(kind)) + " is already disconnected.", url,
                                     std::nullopt, std::nullopt};
    }
    std::optional<Path> backup;
    if (kind == AIProviderKind::codex) {
        const std::string text = codexText(*url, /*mustExist=*/true);
        backup = createBackupIfNeeded(*url);
        writeTextAtomically(removeMorvaneFromCodexTOML(text), *url);
    } else {
        requireNumbersKept(*url);
        backup = createBackupIfNeeded(*url);
        removeJSONServer(*url, topKeyOf(kind), serverName);
    }
    return MCPConfigActionResult{kind, "Disconnected Morvane from " + std::string(displayName(kind)) + ".",
                                 url, std::move(backup), std::nullopt};
}

// One backup is kept per file, holding the state before the latest change. After a second install
// it therefore contains the first install's entry. A missing file gives no backup.
std::optional<MCPClientConfigurator::Path>
MCPClientConfigurator::createBackupIfNeeded(const Path& url) const {
    if (!FileSystem::exists(url)) {
        return std::nullopt;
    }
    Path backup = url;
    // += appends to the file name, giving "mcp.json.morvane-backup"; the / operator would add a
    // path component instead.
    backup += backupExtension;
    // The old entry goes first, so the copy creates a fresh file and does not write into whatever
    // stands at that name.
    if (FileLinks::entryExists(backup)) {
        FileLinks::removeNonDirectory(backup);
    }
    FileSystem::copyFile(url, backup);
    return backup;
}

void MCPClientConfigurator::writeTextAtomically(std::string_view text, const Path& url) const {
    // The client's folder may not exist before its first install, and the rewrite needs it.
    FileSystem::createDirectories(url.parent_path());
    requireUTF8(text);
    FileSystem::rewriteFileAtomically(url, text);
}

void MCPClientConfigurator::upsertJSONServer(const Path& url, std::string_view topKey, std::string_view name,
                                             const JSONValue& entry) const {
    // A missing or zero-length file starts as an empty object, because empty text is not JSON and
    // would fail in the parser.
    JSONValue root = JSONValue::Object{};
    if (FileSystem::exists(url)) {
        const std::string bytes = FileSystem::readFile(url);
        if (!bytes.empty()) {
            root = JSONValue::parse(bytes);
            // A root such as [] is refused, since adding a member would mean discarding what the
            // user has there.
            if (!root.objectValue()) {
                throw MCPConfiguratorError("Existing config file at " + url.string() +
                                           " is not a valid JSON object.");
            }
        }
    }
    JSONValue::Object& members = *root.objectValue();
    JSONValue::Object table;
    // The existing servers are moved out, extended and put back below. If the key holds something
    // else, such as null, the table starts empty and replaces that value.
    if (const auto found = members.find(topKey); found != members.end() && found->second.objectValue()) {
        table = std::move(*found->second.objectValue());
    }
    table.insert_or_assign(std::string(name), entry);
    members.insert_or_assign(std::string(topKey), JSONValue(std::move(table)));
    // The text is complete before a folder or the file is touched, so a failure to serialize
    // leaves the configuration unchanged.
    const std::string text = configurationText(root);
    FileSystem::createDirectories(url.parent_path());
    FileSystem::rewriteFileAtomically(url, text);
}

// The file must exist, and there is no allowance for an empty one as in upsertJSONServer: its text
// goes straight to the parser.
void MCPClientConfigurator::removeJSONServer(const Path& url, std::string_view topKey,
                                             std::string_view name) const {
    JSONValue root = JSONValue::parse(FileSystem::readFile(url));
    if (!root.objectValue()) {
        throw MCPConfiguratorError("Config file at " + url.string() + " is not a valid JSON object.");
    }
    JSONValue::Object& members = *root.objectValue();
    // Without the table or the entry nothing is erased, yet the file is still rewritten in the
    // common layout. A table emptied by the removal stays as {}.
    if (const auto found = members.find(topKey); found != members.end() && found->second.objectValue()) {
        found->second.objectValue()->erase(name);
    }
    FileSystem::rewriteFileAtomically(url, configurationText(root));
}

} // namespace morvane
