/*
 * Checks the read-only side of MCPClientConfigurator: where a client's configuration file lies,
 * which clients count as installed, what state the morvane entry is in, and which recorded
 * connection belongs to a client. Tests lay down files in a fake home and then ask a configurator
 * made for it, so an answer follows from the traces of that case. Whole files go through
 * readConfigState, while the tilde test gives single values straight to
 * validateConfiguredCommandOrURL. The last test joins these parts through inspectAllProviders and
 * checks that looking leaves no link behind.
 */
#include "MorvaneCore/Platform/FileLinks.h"
#include "MorvaneCore/Platform/UserAccounts.h"
#include "MorvaneMCP/ClientSetup/FakeHome.h"

#include <chrono>
#include <cstdlib>
#include <functional>
#include <gtest/gtest.h>
#include <set>
#include <string>
#include <unistd.h>
#include <vector>

namespace morvane {
namespace {

namespace fs = std::filesystem;
using State = AIProviderConfigState;

class MCPClientConfiguratorDetectionTests : public testing::FakeHome {};

TEST_F(MCPClientConfiguratorDetectionTests, ConfigurationFilesLieUnderTheHomeFolder) {
    const std::pair<AIProviderKind, const char*> cases[] = {
        {AIProviderKind::geminiCLI, ".gemini/settings.json"},
        {AIProviderKind::antigravity, ".gemini/config/mcp_config.json"},
        {AIProviderKind::claudeDesktop, ".config/Claude/claude_desktop_config.json"},
        {AIProviderKind::claudeCode, ".claude.json"},
        {AIProviderKind::codex, ".codex/config.toml"},
        {AIProviderKind::cursor, ".cursor/mcp.json"},
        {AIProviderKind::vsCode, ".config/Code/User/mcp.json"},
    };
    // None of these files is written first, so configURL has to name the place where a client's
    // file would go, not just a file it finds.
    for (const auto& [kind, relative] : cases) {
        SCOPED_TRACE(rawValue(kind));
        EXPECT_EQ(configurator().configURL(kind), home / relative);
    }
    // This kind has no file to edit. The same nullopt, handed to readConfigState, gives manualOnly
    // in the state test below.
    EXPECT_EQ(configurator().configURL(AIProviderKind::chatGPTDesktop), std::nullopt);
}

// The order of the writes matters. With neither file the first path is the default; with the
// second file alone that one is taken; once both exist the first wins again. The path therefore
// has to be asked for anew after files change.
TEST_F(MCPClientConfiguratorDetectionTests, AntigravityUsesWhicheverOfItsTwoFilesExists) {
    const fs::path first = home / ".gemini/config/mcp_config.json";
    const fs::path second = home / ".gemini/antigravity/mcp_config.json";
    EXPECT_EQ(configurator().configURL(AIProviderKind::antigravity), first);
    write(second, "{}");
    EXPECT_EQ(configurator().configURL(AIProviderKind::antigravity), second);
    write(first, "{}");
    EXPECT_EQ(configurator().configURL(AIProviderKind::antigravity), first);
}

// A case starts from emptied folders, lays down one trace and compares the whole set of installed
// kinds. Comparing sets also catches a trace that counts for a second client:
// `.gemini/config/mcp_config.json` has to give antigravity without geminiCLI, although both
// clients keep files under `.gemini`.
TEST_F(MCPClientConfiguratorDetectionTests, DetectsEachClientByItsOwnTraces) {
    for (const char* tool : {"gemini", "agy", "claude", "codex"}) {
        // These folders lie outside the fake home. A tool really installed there would add its
        // client to the cases that expect none, so the test stops here instead of failing later
        // with puzzling differences.
        for (const char* folder : {"/home/linuxbrew/.linuxbrew/bin", "/usr/local/bin"}) {
            ASSERT_FALSE(FileLinks::isExecutableFile(fs::path(folder) / tool))
                << "this machine has " << folder << "/" << tool << ", which every fake home would see";
        }
    }
    using enum AIProviderKind;
    // `arrange` runs after the folders are emptied. `installed` is the full answer expected, so an
    // empty set means that no kind at all may be reported.
    struct Case {
        const char* name;
        std::function<void()> arrange;
        std::set<AIProviderKind> installed;
    };
    // Two near misses expect an empty set: a `gemini` file with mode 0644 is no tool because it
    // cannot be executed, and a file named `Cursor.app` in the applications folder is no desktop
    // entry.
    const Case cases[] = {
        {"empty home", [] {}, {}},
        {"gemini tool in ~/.local/bin", [this] { executable(home / ".local/bin/gemini"); }, {geminiCLI}},
        {"a tool file that cannot be run", [this] { write(home / ".local/bin/gemini", "x", 0644); }, {}},
        {"gemini settings", [this] { write(home / ".gemini/settings.json", "{}"); }, {geminiCLI}},
        {"antigravity desktop entry in the applications folder",
         [this] { write(applications / "antigravity.desktop", "[Desktop Entry]\n"); },
         {antigravity}},
        {"antigravity desktop entry of the user",
         [this] { write(home / ".local/share/applications/antigravity.desktop", "[Desktop Entry]\n"); },
         {antigravity}},
        {"agy tool in ~/.volta/bin", [this] { executable(home / ".volta/bin/agy"); }, {antigravity}},
        {"antigravity cli folder",
         [this] { fs::create_directories(home / ".gemini/antigravity-cli"); },
         {antigravity}},
        {"antigravity's config file",
         [this] { write(home / ".gemini/config/mcp_config.json", "{}"); },
         {antigravity}},
        {"claude desktop entry",
         [this] { write(applications / "claude-desktop.desktop", ""); },
         {claudeDesktop}},
        {"claude desktop settings",
         [this] { fs::create_directories(home / ".config/Claude"); },
         {claudeDesktop}},
        {"claude tool in ~/.npm-global/bin",
         [this] { executable(home / ".npm-global/bin/claude"); },
         {claudeCode}},
        {"claude code's file", [this] { write(home / ".claude.json", "{}"); }, {claudeCode}},
        {"claude code's folder", [this] { fs::create_directories(home / ".claude"); }, {claudeCode}},
        {"codex tool in ~/.bun/bin", [this] { executable(home / ".bun/bin/codex"); }, {codex}},
        {"codex folder", [this] { fs::create_directories(home / ".codex"); }, {codex}},
        {"chatgpt support folder",
         [this] { fs::create_directories(home / ".config/com.openai.chat"); },
         {chatGPTDesktop}},
        {"cursor desktop entry", [this] { write(applications / "cursor.desktop", ""); }, {cursor}},
        {"cursor folder", [this] { fs::create_directories(home / ".cursor"); }, {cursor}},
        {"vs code insiders desktop entry",
         [this] { write(home / ".local/share/applications/code-insiders.desktop", ""); },
         {vsCode}},
        {"vs code settings", [this] { fs::create_directories(home / ".config/Code"); }, {vsCode}},
        {"a bundle name is no desktop entry", [this] { write(applications / "Cursor.app", ""); }, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both folders are emptied and made again, since a trace left by the case before would be
        // counted in this one.
        fs::remove_all(home);
        fs::remove_all(applications);
        fs::create_directories(home);
        fs::create_directories(applications);
        c.arrange();
        std::set<AIProviderKind> installed;
        // All kinds are asked, not just the expected ones, so a false positive shows up as an
        // extra element of the set.
        for (AIProviderKind kind : aiProviderKindAllCases()) {
            if (configurator().isProviderInstalled(kind)) {
                installed.insert(kind);
            }
        }
        EXPECT_EQ(installed, c.installed);
    }
}

// Writes one text per case and compares the state read from it. The cases fix an order of choice:
// a `url` goes before the command; an empty `url` skips `serverUrl` and moves on to the command;
// `serverUrl` without a `url` is taken as it stands. A command has to lead to an executable file
// to count as configured.
TEST_F(MCPClientConfiguratorDetectionTests, ReadsTheStateOfTheEntry) {
    // The tool lies under `root/bin` and not under home, so it survives the emptying of home
    // between cases.
    const std::string tool = executable(root / "bin/tool").string();
    const std::string missing = (root / "bin/missing").string();
    struct Case {
        const char* name;
        AIProviderKind kind;
        std::optional<std::string> file; // absent: no file
        State expected;
    };
    using enum AIProviderKind;
    // Damaged content is no error when reading: cut-off JSON, a container of the wrong type, a
    // number as command or a byte that is not UTF-8 all give notConfigured. needsUpdate is for an
    // entry whose command is readable text that leads to no executable, and it carries that text
    // along.
    const Case cases[] = {
        {"no file", claudeCode, std::nullopt, State::notConfigured()},
        {"not JSON", claudeCode, "{\"mcpServers\": ", State::notConfigured()},
        {"root is an array", claudeCode, "[]", State::notConfigured()},
        {"servers table is an array", claudeCode, R"({"mcpServers": []})", State::notConfigured()},
        {"entry is a text", claudeCode, R"({"mcpServers": {"morvane": "x"}})", State::notConfigured()},
        {"command names an executable", claudeCode,
         R"({"mcpServers": {"morvane": {"command": ")" + tool + R"("}}})", State::configured(tool)},
        {"command names nothing", claudeCode,
         R"({"mcpServers": {"morvane": {"command": ")" + missing + R"("}}})", State::needsUpdate(missing)},
        {"empty url does not fall back", cursor,
         R"({"mcpServers": {"morvane": {"url": "", "serverUrl": "http://s", "command": ")" + tool + R"("}}})",
         State::configured(tool)},
        {"serverUrl taken unchecked", geminiCLI, R"({"mcpServers": {"morvane": {"serverUrl": "anything"}}})",
         State::configured("anything")},
        {"url before command", claudeDesktop,
         R"({"mcpServers": {"morvane": {"url": "http://127.0.0.1:1/mcp", "command": "/nothing"}}})",
         State::configured("http://127.0.0.1:1/mcp")},
        {"command is a number", claudeCode, R"({"mcpServers": {"morvane": {"command": 7}}})",
         State::notConfigured()},
        {"command is empty", claudeCode, R"({"mcpServers": {"morvane": {"command": ""}}})",
         State::notConfigured()},
        {"vs code reads servers, not mcpServers", vsCode,
         R"({"mcpServers": {"morvane": {"command": ")" + tool + R"("}}})", State::notConfigured()},
        {"vs code", vsCode, R"({"servers": {"morvane": {"type": "stdio", "command": ")" + tool + R"("}}})",
         State::configured(tool)},
        {"codex table", codex, "[mcp_servers.morvane]\ncommand = \"" + tool + "\"\n",
         State::configured(tool)},
        {"codex stale command", codex, "[mcp_servers.\"morvane\"]\ncommand = '" + missing + "'\n",
         State::needsUpdate(missing)},
        {"codex without the table", codex, "[mcp_servers.other]\ncommand = \"" + tool + "\"\n",
         State::notConfigured()},
        {"codex file that is not UTF-8", codex, "[mcp_servers.morvane]\ncommand = \"" + tool + "\xff\"\n",
         State::notConfigured()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(home);
        // The path can depend on which files exist, as it does for antigravity, so it is asked for
        // after home is emptied.
        const std::optional<fs::path> url = configurator().configURL(c.kind);
        ASSERT_TRUE(url.has_value());
        // Without a text nothing is written, and the state is read for a path that does not exist.
        if (c.file) {
            write(*url, *c.file);
        }
        EXPECT_EQ(configurator().readConfigState(c.kind, url), c.expected);
    }
    EXPECT_EQ(configurator().readConfigState(chatGPTDesktop, std::nullopt), State::manualOnly());
}

// Sets an environment variable for the life of the object.
class ScopedEnvironment {
public:
    // The old value is copied into old_ because the text getenv returns may change with the setenv
    // below. A variable that was not set leaves old_ empty, which differs from one set to an empty
    // text.
    ScopedEnvironment(const char* name, const std::string& value) : name_(name) {
        if (const char* old = std::getenv(name)) {
            old_ = old;
        }
        ::setenv(name, value.c_str(), 1);
    }
    // Puts the old value back, or removes the variable if there was none. As a destructor it also
    // runs when a failed ASSERT leaves the test early.
    ~ScopedEnvironment() {
        if (old_) {
            ::setenv(name_, old_->c_str(), 1);
        } else {
            ::unsetenv(name_);
        }
    }

private:
    // Just the pointer is kept, so the text must outlive the object, as the literal "HOME" does.
    const char* name_;
    std::optional<std::string> old_;
};

TEST_F(MCPClientConfiguratorDetectionTests, ATildeStandsForTheAccountsHomeNotForHOME) {
    // $HOME points at a fake home holding the tool; the account database knows better.
    const ScopedEnvironment fakeHOME("HOME", home.string());
    // This file is the bait: if `~` were expanded from HOME, its case below would come out as
    // configured instead of needsUpdate.
    executable(home / "tool-only-in-fake-home");
    // The assertions that follow guard the premise. If the account's home were the fake one, the
    // two `~/` cases could not tell the sources apart.
    const std::optional<std::string> accountHome = UserAccounts::currentUserHomeDirectory();
    ASSERT_TRUE(accountHome.has_value());
    ASSERT_NE(fs::path(*accountHome), home);
    ASSERT_EQ(UserAccounts::homeDirectory("bin"), "/bin")
        << "the account \"bin\" is expected to live in /bin";

    // A tool in the account's real home, removed again at the end.
    const fs::path real = fs::path(*accountHome) / (".morvane-tilde-test-" + std::to_string(::getpid()));
    // The process ID in the name keeps test processes that run at the same time from using each
    // other's file.
    executable(real);
    // A local object does the removal, so the file also leaves the real home when an exception
    // ends the test early.
    struct Remove {
        fs::path path;
        ~Remove() { fs::remove(path); }
    } removeReal{real};

    struct Case {
        std::string value;
        State expected;
    };
    const std::string inRealHome = "~/" + real.filename().string();
    const Case cases[] = {
        {inRealHome, State::configured(inRealHome)},
        {"~/tool-only-in-fake-home", State::needsUpdate("~/tool-only-in-fake-home")},
        {"~bin/sh", State::configured("~bin/sh")},
        {"~no-such-account-morvane/sh", State::needsUpdate("~no-such-account-morvane/sh")},
        {"https://example.com/mcp", State::configured("https://example.com/mcp")},
        {"HTTP://example.com/mcp", State::needsUpdate("HTTP://example.com/mcp")},
        {"/bin", State::needsUpdate("/bin")}, // a folder is not an executable file
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(MCPClientConfigurator::validateConfiguredCommandOrURL(c.value), c.expected);
    }
}

// A record must first belong to the client; among those that do, the one seen last wins. Foreign
// records get the later time, so a choice by time alone would fail: "Claude Code" seen at 9 has to
// lose to "claude-ai" seen at 1.
TEST(MCPClientConfiguratorMatchingTests, MatchesTheNewestRecordOfTheClient) {
    using namespace std::chrono;
    // Times count from one fixed moment, so the results do not depend on the clock.
    const auto at = [](int seconds) {
        return system_clock::time_point(std::chrono::seconds(1'700'000'000 + seconds));
    };
    // The last-seen time is the fourth argument, the one that decides which record is newest;
    // apart from the name, the other values are the same in all records.
    const auto record = [&](const char* name, int seen) {
        return MCPClientConnectionRecord(name, MCPTransportKind::stdio, at(0), at(seen), 1);
    };
    struct Case {
        const char* name;
        AIProviderKind kind;
        std::vector<MCPClientConnectionRecord> records;
        std::optional<std::string> expected; // the matched client's name
    };
    using enum AIProviderKind;
    // An exclusion outweighs a matching name: "antigravity gemini" contains "gemini" and still is
    // no geminiCLI record. For "cursor-a" and "cursor-b", both seen at 2, the one earlier in the
    // list is kept, so an equal time must not replace a match already found.
    const Case cases[] = {
        {"claude desktop never takes claude code",
         claudeDesktop,
         {record("claude-ai", 1), record("Claude Code", 9)},
         "claude-ai"},
        {"claude desktop with only claude code", claudeDesktop, {record("claude code", 9)}, std::nullopt},
        {"chatgpt never takes codex",
         chatGPTDesktop,
         {record("openai-codex", 9), record("ChatGPT", 1)},
         "ChatGPT"},
        {"gemini never takes antigravity",
         geminiCLI,
         {record("antigravity gemini", 9), record("gemini-cli", 1)},
         "gemini-cli"},
        {"newest first",
         codex,
         {record("codex-old", 1), record("Codex-New", 5), record("codex-mid", 3)},
         "Codex-New"},
        {"equal times keep the journal's order",
         cursor,
         {record("cursor-a", 2), record("cursor-b", 2)},
         "cursor-a"},
        {"case-sensitive containment on the stored key",
         vsCode,
         {record("GitHub Copilot", 1)},
         "GitHub Copilot"},
        {"no record of it", antigravity, {record("claude-code", 1)}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto matched = MCPClientConfigurator::matchConnectedClient(c.kind, c.records);
        EXPECT_EQ(matched ? std::optional<std::string>(matched->clientName) : std::nullopt, c.expected);
    }
}

// One client is set up in full, with an entry that names an executable and a recorded connection,
// and its status is compared as a whole.
TEST_F(MCPClientConfiguratorDetectionTests, InspectsEveryClientInOrder) {
    const fs::path tool = executable(root / "bin/morvane-mcp");
    write(home / ".claude.json", R"({"mcpServers": {"morvane": {"command": ")" + tool.string() + R"("}}})");
    const auto seen = std::chrono::system_clock::time_point(std::chrono::seconds(1'700'000'000));
    const MCPActivityState activity{
        {MCPClientConnectionRecord("claude-code", MCPTransportKind::stdio, seen, seen, 2)}, {}, seen};

    const std::vector<AIProviderStatus> statuses = configurator(tool).inspectAllProviders(activity);
    ASSERT_EQ(statuses.size(), aiProviderKindAllCases().size());
    // The list has to run parallel to aiProviderKindAllCases, because the fixed indices 3 and 5
    // below rely on that order.
    for (std::size_t i = 0; i < statuses.size(); ++i) {
        EXPECT_EQ(statuses[i].provider, aiProviderKindAllCases()[i]);
    }
    AIProviderStatus expected;
    expected.provider = AIProviderKind::claudeCode;
    expected.isInstalled = true;
    expected.configURL = home / ".claude.json";
    expected.configState = State::configured(tool.string());
    expected.matchedConnection = activity.connectedClients.front();
    // Index 3 is claudeCode and index 5 is a kind that is set up by hand; a kind inserted before
    // them would shift both.
    EXPECT_TRUE(statuses[3] == expected);
    EXPECT_EQ(statuses[5].configState, State::manualOnly());
    // Detection never makes the stable link.
    EXPECT_FALSE(FileLinks::entryExists(link));
}

} // namespace
} // namespace morvane
