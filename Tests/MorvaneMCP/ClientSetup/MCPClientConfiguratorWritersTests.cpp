#include "MorvaneCore/Platform/FileLinks.h"
#include "MorvaneMCP/ClientSetup/FakeHome.h"
#include "MorvaneMCP/ClientSetup/MCPConfiguratorError.h"

#include <functional>
#include <gtest/gtest.h>
#include <string>

namespace morvane {
namespace {

namespace fs = std::filesystem;

class MCPClientConfiguratorWritersTests : public testing::FakeHome {
protected:
    void SetUp() override { executable(server); }

    MCPClientConfigurator withServer() const { return configurator(server); }

    static fs::path backupOf(const fs::path& file) { return fs::path(file.string() + ".morvane-backup"); }

    // The JSON value a configuration file holds.
    static JSONValue json(const fs::path& file) { return JSONValue::parse(read(file)); }

    JSONValue entry() const {
        return JSONValue::object({{"command", link.string()}, {"args", JSONValue::Array{}}});
    }

    // Runs `operation`, expects MCPConfiguratorError with exactly `message`.
    template <class Operation>
    static void expectConfiguratorError(Operation operation, const std::string& message) {
        try {
            operation();
            ADD_FAILURE() << "no error; expected: " << message;
        } catch (const MCPConfiguratorError& error) {
            EXPECT_EQ(error.description(), message);
        }
    }

    const fs::path server = root / "build/morvane-mcp";
};

TEST_F(MCPClientConfiguratorWritersTests, InstallingIntoAMissingFolderWritesOnlyTheEntry) {
    const MCPConfigActionResult result = withServer().installDirectConfig(AIProviderKind::cursor);
    const fs::path file = home / ".cursor/mcp.json";
    std::string escapedLink;
    for (char c : link.string()) {
        escapedLink += c == '/' ? std::string("\\/") : std::string(1, c);
    }
    EXPECT_EQ(read(file),
              "{\n  \"mcpServers\" : {\n    \"morvane\" : {\n      \"args\" : [],\n      \"command\" : \"" +
                  escapedLink + "\"\n    }\n  }\n}\n");
    EXPECT_TRUE(result ==
                (MCPConfigActionResult{AIProviderKind::cursor,
                                       "Connected Cursor. Confirm the install prompt inside Cursor.", file,
                                       std::nullopt, std::nullopt}));
    EXPECT_EQ(fs::read_symlink(link), server); // installing made the stable link
}

TEST_F(MCPClientConfiguratorWritersTests, InstallingKeepsEverythingElseAndReplacesTheOldEntryWhole) {
    const fs::path file = home / ".claude.json";
    write(
        file,
        R"({"zeta": 1, "mcpServers": {"other": {"command": "/o"}, "morvane": {"command": "/old", "env": {"A": "1"}}},
                   "alpha": [true]})");
    const std::string before = read(file);
    const MCPConfigActionResult result = withServer().installDirectConfig(AIProviderKind::claudeCode);
    EXPECT_EQ(json(file),
              JSONValue::object(
                  {{"alpha", JSONValue::array({true})},
                   {"mcpServers", JSONValue::object({{"morvane", entry()},
                                                     {"other", JSONValue::object({{"command", "/o"}})}})},
                   {"zeta", 1}}));
    EXPECT_EQ(read(file), json(file).serialized(JSONWriteStyle::pretty) + "\n");
    EXPECT_EQ(result.message,
              "Connected Claude Code. Start a new `claude` session or run `/mcp` to verify Morvane.");
    EXPECT_EQ(result.backupURL, backupOf(file));
    EXPECT_EQ(read(backupOf(file)), before);
}

TEST_F(MCPClientConfiguratorWritersTests, InstallingIntoOddButReadableFiles) {
    struct Case {
        const char* name;
        AIProviderKind kind;
        std::string before;
        JSONValue after;
    };
    const JSONValue vsCodeEntry =
        JSONValue::object({{"command", link.string()}, {"args", JSONValue::Array{}}, {"type", "stdio"}});
    const Case cases[] = {
        {"empty file", AIProviderKind::geminiCLI, "",
         JSONValue::object({{"mcpServers", JSONValue::object({{"morvane", entry()}})}})},
        {"servers member is an array", AIProviderKind::claudeDesktop, R"({"mcpServers": [1], "x": null})",
         JSONValue::object({{"mcpServers", JSONValue::object({{"morvane", entry()}})}, {"x", nullptr}})},
        {"vs code's own table and entry form", AIProviderKind::vsCode, R"({"mcpServers": {"keep": {}}})",
         JSONValue::object({{"mcpServers", JSONValue::object({{"keep", JSONValue::Object{}}})},
                            {"servers", JSONValue::object({{"morvane", vsCodeEntry}})}})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path file = *withServer().configURL(c.kind);
        write(file, c.before);
        withServer().installDirectConfig(c.kind);
        EXPECT_EQ(json(file), c.after);
        EXPECT_EQ(read(backupOf(file)), c.before);
    }
}

TEST_F(MCPClientConfiguratorWritersTests, InstallingTwiceKeepsOneBackupOfTheFirstResult) {
    const fs::path file = home / ".gemini/settings.json";
    write(file, R"({"theme": "dark"})");
    withServer().installDirectConfig(AIProviderKind::geminiCLI);
    const std::string afterFirst = read(file);
    withServer().installDirectConfig(AIProviderKind::geminiCLI);
    EXPECT_EQ(read(backupOf(file)), afterFirst);
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(file.parent_path())) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"settings.json", "settings.json.morvane-backup"}));
}

TEST_F(MCPClientConfiguratorWritersTests, Uninstalling) {
    const fs::path file = home / ".cursor/mcp.json";
    // Without an entry of ours: still a backup and a rewrite in the output form.
    write(file, R"({"mcpServers":{"other":{"command":"/o"}}})");
    MCPConfigActionResult result = configurator().uninstallDirectConfig(AIProviderKind::cursor);
    EXPECT_TRUE(result == (MCPConfigActionResult{AIProviderKind::cursor, "Disconnected Morvane from Cursor.",
                                                 file, backupOf(file), std::nullopt}));
    EXPECT_EQ(read(file),
              "{\n  \"mcpServers\" : {\n    \"other\" : {\n      \"command\" : \"\\/o\"\n    }\n  }\n}\n");

    // The last entry goes, its table stays.
    withServer().installDirectConfig(AIProviderKind::vsCode);
    configurator().uninstallDirectConfig(AIProviderKind::vsCode);
    EXPECT_EQ(json(home / ".config/Code/User/mcp.json"),
              JSONValue::object({{"servers", JSONValue::Object{}}}));

    // Nothing there: nothing written, no stable link touched.
    fs::remove(link);
    result = withServer().uninstallDirectConfig(AIProviderKind::claudeCode);
    EXPECT_TRUE(result ==
                (MCPConfigActionResult{AIProviderKind::claudeCode, "Claude Code is already disconnected.",
                                       home / ".claude.json", std::nullopt, std::nullopt}));
    EXPECT_FALSE(FileLinks::entryExists(home / ".claude.json"));
    EXPECT_FALSE(FileLinks::entryExists(link));
}

TEST_F(MCPClientConfiguratorWritersTests, FailuresRaiseAndLeaveTheFileAsItWas) {
    using enum AIProviderKind;
    expectConfiguratorError([&] { withServer().installDirectConfig(chatGPTDesktop); },
                            "ChatGPT Desktop is configured inside its own Settings UI.");
    expectConfiguratorError([&] { withServer().uninstallDirectConfig(chatGPTDesktop); },
                            "ChatGPT Desktop does not use a local config file.");

    const fs::path file = home / ".claude.json";
    write(file, "[1, 2]");
    expectConfiguratorError([&] { withServer().installDirectConfig(claudeCode); },
                            "Existing config file at " + file.string() + " is not a valid JSON object.");
    expectConfiguratorError([&] { withServer().uninstallDirectConfig(claudeCode); },
                            "Config file at " + file.string() + " is not a valid JSON object.");
    EXPECT_EQ(read(file), "[1, 2]");

    write(file, "{\"mcpServers\": ");
    EXPECT_THROW(withServer().installDirectConfig(claudeCode), JSONError);
    EXPECT_EQ(read(file), "{\"mcpServers\": ");

    // An empty file installs as {} but does not uninstall: the parser's error, after the backup.
    write(file, "");
    fs::remove(backupOf(file));
    EXPECT_THROW(withServer().uninstallDirectConfig(claudeCode), JSONError);
    EXPECT_TRUE(fs::exists(backupOf(file)));
    EXPECT_EQ(read(file), "");

    // The backup cannot replace a folder in its place: raised before any change.
    write(file, "{}");
    fs::remove(backupOf(file));
    fs::create_directories(backupOf(file) / "keep");
    EXPECT_THROW(withServer().installDirectConfig(claudeCode), FileError);
    EXPECT_EQ(read(file), "{}");
    EXPECT_TRUE(fs::is_directory(backupOf(file) / "keep"));

    // The client's folder is a file: the folder cannot be made.
    write(home / ".cursor", "not a folder");
    EXPECT_THROW(withServer().installDirectConfig(cursor), FileError);
    EXPECT_EQ(read(home / ".cursor"), "not a folder");
}

TEST_F(MCPClientConfiguratorWritersTests, RewritesKeepPermissionBitsAndSymbolicLinks) {
    struct Case {
        const char* name;
        AIProviderKind kind;
        std::string before;
    };
    const Case cases[] = {
        {"json", AIProviderKind::claudeCode, R"({"apiKey": "secret"})"},
        {"toml", AIProviderKind::codex, "api_key = \"secret\"\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path file = *withServer().configURL(c.kind);
        // The file lives in a dotfiles folder; the client's path is a link to it.
        const fs::path target = root / "dotfiles" / file.filename();
        write(target, c.before, 0600);
        fs::create_directories(file.parent_path());
        fs::create_symlink(target, file);

        withServer().installDirectConfig(c.kind);
        EXPECT_TRUE(isSymbolicLink(file));
        EXPECT_EQ(fs::read_symlink(file), target);
        EXPECT_EQ(permissions(target), 0600u);
        EXPECT_NE(read(target).find("morvane"), std::string::npos);
        EXPECT_FALSE(isSymbolicLink(backupOf(file)));
        EXPECT_EQ(read(backupOf(file)), c.before);
        EXPECT_EQ(permissions(backupOf(file)), 0600u);

        withServer().uninstallDirectConfig(c.kind);
        EXPECT_TRUE(isSymbolicLink(file));
        EXPECT_EQ(permissions(target), 0600u);
        EXPECT_EQ(read(target).find("morvane"), std::string::npos);
    }
}

TEST_F(MCPClientConfiguratorWritersTests, CodexInstallAndUninstall) {
    const fs::path file = home / ".codex/config.toml";
    const std::string table = "[mcp_servers.morvane]\ncommand = \"" + link.string() + "\"\nargs = []\n";

    MCPConfigActionResult result = withServer().installDirectConfig(AIProviderKind::codex);
    EXPECT_EQ(read(file), table);
    EXPECT_EQ(result.message, "Connected OpenAI Codex. Start a new Codex session to use Morvane tools.");
    EXPECT_EQ(result.backupURL, std::nullopt);
    EXPECT_EQ(configurator().readConfigState(AIProviderKind::codex, file),
              AIProviderConfigState::configured(link.string()));

    write(file, "model = \"o3\"\n\n[mcp_servers.morvane]\ncommand = \"/old\"\n[mcp_servers.morvane.env]\nK = "
                "\"v\"\n\n\n");
    withServer().installDirectConfig(AIProviderKind::codex);
    EXPECT_EQ(read(file), "model = \"o3\"\n\n" + table);

    result = configurator().uninstallDirectConfig(AIProviderKind::codex);
    EXPECT_EQ(read(file), "model = \"o3\"\n");
    EXPECT_EQ(result.message, "Disconnected Morvane from OpenAI Codex.");

    write(file, table);
    configurator().uninstallDirectConfig(AIProviderKind::codex);
    EXPECT_EQ(read(file), "");
}

TEST_F(MCPClientConfiguratorWritersTests, CodexFilesThatCannotBeEditedAreLeftAlone) {
    const fs::path file = home / ".codex/config.toml";
    const std::string message = "Codex config defines morvane in a form this installer cannot edit; edit " +
                                file.string() + " by hand.";
    for (const std::string text :
         {"[mcp_servers]\nmorvane = { command = \"/x\" }\n", "mcp_servers.morvane.command = \"/x\"\n"}) {
        SCOPED_TRACE(text);
        write(file, text);
        expectConfiguratorError([&] { withServer().installDirectConfig(AIProviderKind::codex); }, message);
        expectConfiguratorError([&] { withServer().uninstallDirectConfig(AIProviderKind::codex); }, message);
        EXPECT_EQ(read(file), text);
        EXPECT_FALSE(FileLinks::entryExists(backupOf(file)));
    }
    // Not UTF-8: the read error, nothing written.
    write(file, "x = \"\xff\"\n");
    EXPECT_THROW(withServer().installDirectConfig(AIProviderKind::codex), FileError);
    EXPECT_EQ(read(file), "x = \"\xff\"\n");
}

TEST_F(MCPClientConfiguratorWritersTests, ACommandPathThatIsNotUTF8IsNeverWrittenAltered) {
    // A home folder whose name is no UTF-8 text: the link's path cannot stand in a JSON or TOML
    // text as it is.
    const fs::path oddHome = root / "h\xff";
    fs::create_directories(oddHome);
    const MCPClientConfigurator odd(oddHome, applications, server);
    for (const AIProviderKind kind :
         {AIProviderKind::claudeCode, AIProviderKind::vsCode, AIProviderKind::codex}) {
        SCOPED_TRACE(rawValue(kind));
        expectConfiguratorError([&] { odd.installDirectConfig(kind); }, "Failed to encode UTF-8 text.");
        EXPECT_FALSE(FileLinks::entryExists(*odd.configURL(kind)));
    }
}

TEST_F(MCPClientConfiguratorWritersTests, WritingTextThatIsNotUTF8IsRefused) {
    expectConfiguratorError([&] { configurator().writeTextAtomically("\xc3(", home / "x.toml"); },
                            "Failed to encode UTF-8 text.");
    EXPECT_FALSE(FileLinks::entryExists(home / "x.toml"));
}

} // namespace
} // namespace morvane
