// Detection: where each client keeps its configuration, whether it is installed, the state of
// this server's entry, and which journal record belongs to it.
//
// The clients' places are those of their Linux builds: settings under ".config/<name>" where the
// other platform has "Library/Application Support/<name>", and a desktop entry where it has an
// application bundle.

#include "MorvaneCore/JSON/JSONFile.h"
#include "MorvaneCore/Platform/FileLinks.h"
#include "MorvaneCore/Platform/FileSystem.h"
#include "MorvaneCore/Platform/UserAccounts.h"
#include "MorvaneCore/Text/Unicode.h"
#include "MorvaneMCP/ClientSetup/MCPClientConfigurator.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <exception>
#include <span>

namespace morvane {

namespace {

namespace fs = std::filesystem;

// The configuration file of each client under the home folder, indexed by the kind; empty for a
// client configured inside its own settings. Antigravity's has two places (configURL).
constexpr std::array<std::string_view, 8> configurationFiles{
    ".gemini/settings.json",
    ".gemini/config/mcp_config.json",
    ".config/Claude/claude_desktop_config.json",
    ".claude.json",
    ".codex/config.toml",
    "",
    ".cursor/mcp.json",
    ".config/Code/User/mcp.json",
};
// configURL turns to this path while the primary file is absent and this one exists. With neither
// present it returns the primary path, so a first install creates the file there.
constexpr std::string_view antigravityAlternativeFile = ".gemini/antigravity/mcp_config.json";

// The kind decides how a check's name is looked up: as a file name in the two desktop entry
// folders, as an executable in the fixed tool folders, or as any entry under the home folder. The
// PATH variable plays no part.
enum class CheckKind { application, commandLine, path };

struct InstallCheck {
    CheckKind kind;
    std::string_view name; // desktop entry (or bundle name), tool name, or path under the home folder
};

// Tried in order; the first that succeeds detects the client. "ChatGPT.app" and "Codex.app" have
// no Linux desktop entry: their bundle names are kept and never match an entry.
const std::array<std::vector<InstallCheck>, 8> installChecks{{
    {{CheckKind::commandLine, "gemini"}, {CheckKind::path, ".gemini/settings.json"}},
    {{CheckKind::application, "antigravity.desktop"},
     {CheckKind::commandLine, "agy"},
     {CheckKind::path, ".gemini/antigravity"},
     {CheckKind::path, ".gemini/antigravity-cli"},
     {CheckKind::path, ".gemini/config/mcp_config.json"}},
    {{CheckKind::application, "claude-desktop.desktop"}, {CheckKind::path, ".config/Claude"}},
    {{CheckKind::commandLine, "claude"}, {CheckKind::path, ".claude.json"}, {CheckKind::path, ".claude"}},
    {{CheckKind::application, "Codex.app"}, {CheckKind::commandLine, "codex"}, {CheckKind::path, ".codex"}},
    {{CheckKind::application, "ChatGPT.app"}, {CheckKind::path, ".config/com.openai.chat"}},
    {{CheckKind::application, "cursor.desktop"}, {CheckKind::path, ".cursor"}},
    {{CheckKind::application, "code.desktop"},
     {CheckKind::application, "code-insiders.desktop"},
     {CheckKind::path, ".config/Code"}},
}};

// Folders searched for command-line tools that live outside the home folder, before those in it.
constexpr std::array<std::string_view, 2> systemToolFolders{"/home/linuxbrew/.linuxbrew/bin",
                                                            "/usr/local/bin"};
constexpr std::array<std::string_view, 4> homeToolFolders{".local/bin", ".npm-global/bin", ".volta/bin",
                                                          ".bun/bin"};

// Substrings of a journal key that rule a record out for a client, whatever its tokens say.
std::span<const std::string_view> matchExclusions(AIProviderKind kind) noexcept {
    // The returned span points into these arrays, so they need static storage; a plain local array
    // would leave the span dangling once the function returns.
    static constexpr std::array<std::string_view, 2> gemini{"antigravity", "agy"};
    // A key such as "claude-code" contains "code" and is therefore passed over for Claude Desktop,
    // even where a token as broad as "claude" would fit it.
    static constexpr std::array<std::string_view, 1> claudeDesktop{"code"};
    static constexpr std::array<std::string_view, 1> chatGPT{"codex"};
    switch (kind) {
    case AIProviderKind::geminiCLI:
        return gemini;
    case AIProviderKind::claudeDesktop:
        return claudeDesktop;
    case AIProviderKind::chatGPTDesktop:
        return chatGPT;
    default:
        // An empty span makes containsAny return false, so for these kinds the tokens alone
        // decide.
        return {};
    }
}

// Plain substring search, case included, so keys and needles must be in the same case. No needles
// means false, while an empty needle would match every text.
bool containsAny(std::string_view text, std::span<const std::string_view> needles) noexcept {
    return std::any_of(needles.begin(), needles.end(), [text](std::string_view needle) {
        return text.find(needle) != std::string_view::npos;
    });
}

// The entry's command or URL as a configuration state.
AIProviderConfigState stateOfJSONEntry(const JSONValue& root, std::string_view topKey) {
    // Each level is checked to be an object before a member is looked up in it. A root that is an
    // array, or a table of the wrong type, ends as "not configured" instead of an error.
    const JSONValue* table = root.objectValue() ? root.member(topKey) : nullptr;
    const JSONValue* entry =
        table && table->objectValue() ? table->member(MCPClientConfigurator::serverName) : nullptr;
    if (!entry || !entry->objectValue()) {
        return AIProviderConfigState::notConfigured();
    }
    // "serverUrl" is consulted when "url" is missing or is not a string. A "url" that is an empty
    // string stops that fallback, and the decision passes on to "command".
    const JSONValue* url = entry->member("url");
    if (!url || !url->stringValue()) {
        url = entry->member("serverUrl");
    }
    // A URL wins over a command in the same entry and is reported as configured without a check
    // that anything answers there.
    if (url && url->stringValue() && !url->stringValue()->empty()) {
        return AIProviderConfigState::configured(*url->stringValue());
    }
    // A command has to name an executable file, so this path can also give "needs update".
    const JSONValue* command = entry->member("command");
    if (command && command->stringValue() && !command->stringValue()->empty()) {
        return MCPClientConfigurator::validateConfiguredCommandOrURL(*command->stringValue());
    }
    return AIProviderConfigState::notConfigured();
}

} // namespace

// The kind's numeric value is the index here and in installChecks. A new or reordered kind needs
// both tables changed in step, or a client is given another one's files. The returned path need
// not exist.
std::optional<MCPClientConfigurator::Path> MCPClientConfigurator::configURL(AIProviderKind kind) const {
    const std::string_view relative = configurationFiles[static_cast<std::size_t>(kind)];
    if (relative.empty()) {
        // No path makes readConfigState answer "manual only" and makes install and uninstall
        // throw.
        return std::nullopt;
    }
    Path primary = homeDirectory_ / relative;
    if (kind == AIProviderKind::antigravity && !FileSystem::exists(primary)) {
        Path alternative = homeDirectory_ / antigravityAlternativeFile;
        if (FileSystem::exists(alternative)) {
            return alternative;
        }
    }
    return primary;
}

bool MCPClientConfigurator::isProviderInstalled(AIProviderKind kind) const {
    for (const InstallCheck& check : installChecks[static_cast<std::size_t>(kind)]) {
        switch (check.kind) {
        case CheckKind::application:
            // The applications folder given to this object comes first, then the user's own
            // entries; one hit in either is enough.
            if (FileSystem::exists(applicationsDirectory_ / check.name) ||
                FileSystem::exists(homeDirectory_ / ".local/share/applications" / check.name)) {
                return true;
            }
            break;
        case CheckKind::commandLine: {
            const std::string tool(check.name);
            for (std::string_view folder : systemToolFolders) {
                // The tool is looked for by its full path and is not run, so a tool kept in a
                // folder outside these two lists is not found by this check.
                if (FileLinks::isExecutableFile(std::string(folder) + "/" + tool)) {
                    return true;
                }
            }
            for (std::string_view folder : homeToolFolders) {
                if (FileLinks::isExecutableFile((homeDirectory_ / folder).string() + "/" + tool)) {
                    return true;
                }
            }
            break;
        }
        case CheckKind::path:
            // Existence is enough, whether file or folder: a client counts as installed by its
            // configuration folder alone.
            if (FileSystem::exists(homeDirectory_ / check.name)) {
                return true;
            }
            break;
        }
    }
    return false;
}

// The path comes from the caller, so that the status reports the same file whose state was read.
// The missing path and the missing file are settled before any read, and failures of the read
// itself become a state as well.
AIProviderConfigState MCPClientConfigurator::readConfigState(AIProviderKind kind,
                                                             const std::optional<Path>& url) const {
    if (!url) {
        return AIProviderConfigState::manualOnly();
    }
    if (!FileSystem::exists(*url)) {
        return AIProviderConfigState::notConfigured();
    }
    try {
        if (kind == AIProviderKind::codex) {
            const std::string text = FileSystem::readFile(*url);
            // The same test makes an install refuse the file in codexText, so here it counts as
            // having no entry.
            if (!Unicode::isValidUTF8(text)) {
                return AIProviderConfigState::notConfigured();
            }
            const std::optional<std::string> command = extractMorvaneCommandFromCodexTOML(text);
            if (!command) {
                return AIProviderConfigState::notConfigured();
            }
            // The Codex value may come from "command" or "url"; validation tells the two apart by
            // the prefix.
            return validateConfiguredCommandOrURL(*command);
        }
        // These keys must agree with topKeyOf, which the writers use. Otherwise an entry just
        // installed would be read back as missing.
        return stateOfJSONEntry(JSONFile::read(*url),
                                kind == AIProviderKind::vsCode ? "servers" : "mcpServers");
    } catch (const std::exception&) {
        // An unreadable or malformed file counts as "not configured", so one client's broken file
        // does not stop inspectAllProviders from reporting the others.
        return AIProviderConfigState::notConfigured();
    }
}

AIProviderConfigState MCPClientConfigurator::validateConfiguredCommandOrURL(std::string_view value) {
    if (value.starts_with("http://") || value.starts_with("https://")) {
        return AIProviderConfigState::configured(std::string(value));
    }
    if (FileLinks::isExecutableFile(UserAccounts::expandingTilde(value))) {
        return AIProviderConfigState::configured(std::string(value));
    }
    // The stale value travels with the state, so a caller can show which command no longer
    // resolves.
    return AIProviderConfigState::needsUpdate(std::string(value));
}

std::optional<MCPClientConnectionRecord>
MCPClientConfigurator::matchConnectedClient(AIProviderKind kind,
                                            const std::vector<MCPClientConnectionRecord>& records) {
    // Pointers are sorted instead of the records, which leaves the caller's vector in its order
    // and copies no record. They stay valid because the vector is not changed here.
    std::vector<const MCPClientConnectionRecord*> newestFirst;
    newestFirst.reserve(records.size());
    for (const MCPClientConnectionRecord& record : records) {
        newestFirst.push_back(&record);
    }
    // With equal times the stable sort keeps the journal's order, so the earlier record of the two
    // is tried first.
    std::stable_sort(newestFirst.begin(), newestFirst.end(),
                     [](const auto* a, const auto* b) { return a->lastSeenAt > b->lastSeenAt; });
    const std::span<const std::string_view> exclusions = matchExclusions(kind);
    const std::span<const std::string_view> tokens = clientMatchTokens(kind);
    for (const MCPClientConnectionRecord* record : newestFirst) {
        // Exclusions come before tokens, and an excluded record does not end the search. For the
        // Gemini CLI, a newest key containing "antigravity" is skipped and an older key that fits
        // can still be returned.
        if (containsAny(record->normalizedKey, exclusions)) {
            continue;
        }
        if (containsAny(record->normalizedKey, tokens)) {
            // The record is copied into the result, so it outlives the list it came from.
            return *record;
        }
    }
    return std::nullopt;
}

// The three findings are independent: a client may have a matching connection without being
// detected as installed. The path must be set before the state, which is read from it.
AIProviderStatus MCPClientConfigurator::inspectProvider(AIProviderKind kind,
                                                        const MCPActivityState& activity) const {
    AIProviderStatus status;
    status.provider = kind;
    status.isInstalled = isProviderInstalled(kind);
    status.configURL = configURL(kind);
    status.configState = readConfigState(kind, status.configURL);
    status.matchedConnection = matchConnectedClient(kind, activity.connectedClients);
    return status;
}

std::vector<AIProviderStatus>
MCPClientConfigurator::inspectAllProviders(const MCPActivityState& activity) const {
    std::vector<AIProviderStatus> statuses;
    // One status for each kind, in the order of the list of cases, whether or not the client is
    // installed.
    for (AIProviderKind kind : aiProviderKindAllCases()) {
        statuses.push_back(inspectProvider(kind, activity));
    }
    return statuses;
}

} // namespace morvane
