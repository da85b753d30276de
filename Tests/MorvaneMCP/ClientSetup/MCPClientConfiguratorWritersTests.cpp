/*
 * Checks installDirectConfig and uninstallDirectConfig, which put the morvane entry into a
 * client's configuration file and take it out again. A run either refuses with an error and leaves
 * the file's text as it was, or keeps a copy of an existing file and then writes the new text; the
 * tests look at both files to tell which happened. JSON clients and the TOML file of Codex have
 * their own rules for what can be edited. One table of Codex cases serves two tests: the first
 * compares exact texts, the second lets Python's TOML reader judge them.
 */
#include "MorvaneCore/Platform/ChildProcess.h"
#include "MorvaneCore/Platform/FileLinks.h"
#include "MorvaneCore/Platform/PosixError.h"
#include "MorvaneMCP/ClientSetup/FakeHome.h"
#include "MorvaneMCP/ClientSetup/MCPConfiguratorError.h"

#include <chrono>
#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace morvane {
namespace {

namespace fs = std::filesystem;

class MCPClientConfiguratorWritersTests : public testing::FakeHome {
protected:
    // The executable has to exist, because installing makes the stable link to it and writes that
    // link's path into the entry.
    void SetUp() override { executable(server); }

    // Has the executable as its override. The plain configurator() has none, which is enough for
    // uninstalling, where no command is needed.
    MCPClientConfigurator withServer() const { return configurator(server); }

    // The suffix is added to the full name, so `mcp.json` gets `mcp.json.morvane-backup` beside
    // it.
    static fs::path backupOf(const fs::path& file) { return fs::path(file.string() + ".morvane-backup"); }

    // The JSON value a configuration file holds.
    static JSONValue json(const fs::path& file) { return JSONValue::parse(read(file)); }

    // The entry as clients with an `mcpServers` table get it. It names the stable link, not the
    // executable; VS Code's form adds a `type` member.
    JSONValue entry() const {
        return JSONValue::object({{"command", link.string()}, {"args", JSONValue::Array{}}});
    }

    // Runs `operation`, expects MCPConfiguratorError with exactly `message`.
    template <class Operation>
    static void expectConfiguratorError(Operation operation, const std::string& message) {
        // Other exception types are not caught here, so a parser or file error fails the test
        // instead of passing for the expected refusal.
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
    // The JSON writer puts a backslash before slashes, so the expected path needs the same: `/a/b`
    // becomes `\/a\/b`.
    std::string escapedLink;
    for (char c : link.string()) {
        escapedLink += c == '/' ? std::string("\\/") : std::string(1, c);
    }
    EXPECT_EQ(read(file),
              "{\n  \"mcpServers\" : {\n    \"morvane\" : {\n      \"args\" : [],\n      \"command\" : \"" +
                  escapedLink + "\"\n    }\n  }\n}\n");
    // There was no file before, so there is nothing to back up and the backup path stays empty.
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
    // The `env` member of the old entry is gone; merging the new entry into the old one would have
    // kept it.
    EXPECT_EQ(json(file),
              JSONValue::object(
                  {{"alpha", JSONValue::array({true})},
                   {"mcpServers", JSONValue::object({{"morvane", entry()},
                                                     {"other", JSONValue::object({{"command", "/o"}})}})},
                   {"zeta", 1}}));
    // The whole file is written anew in the pretty form with one newline at the end. The values of
    // the user's file are kept, but not its layout.
    EXPECT_EQ(read(file), json(file).serialized(JSONWriteStyle::pretty) + "\n");
    EXPECT_EQ(result.message,
              "Connected Claude Code. Start a new `claude` session or run `/mcp` to verify Morvane.");
    EXPECT_EQ(result.backupURL, backupOf(file));
    EXPECT_EQ(read(backupOf(file)), before);
}

// Installing takes an empty file as an empty object and puts an object in place of an `mcpServers`
// array, which drops the array's content `[1]`. The backup is what still holds the old text. VS
// Code's entry goes under `servers`, so an `mcpServers` table in its file counts as foreign data
// and stays.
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
        // The kinds in the table all have a configuration file, so the optional holds a path.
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
    // There is one backup name, so the second install overwrites the first backup. It then holds
    // the result of the first install, and the text from before any install is gone.
    EXPECT_EQ(read(backupOf(file)), afterFirst);
    std::vector<std::string> names;
    // Listing the folder also shows that writing leaves no temporary file behind.
    for (const auto& entry : fs::directory_iterator(file.parent_path())) {
        names.push_back(entry.path().filename().string());
    }
    // A directory iterator gives no fixed order, so the names are sorted before the comparison.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"settings.json", "settings.json.morvane-backup"}));
}

TEST_F(MCPClientConfiguratorWritersTests, Uninstalling) {
    const fs::path file = home / ".cursor/mcp.json";
    // Without an entry of ours: still a backup and a rewrite in the output form.
    write(file, R"({"mcpServers":{"other":{"command":"/o"}}})");
    // Uninstalling works on a configurator without an override, since it writes no command.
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
    // This configurator has an executable it could link to, so the missing link at the end shows
    // that uninstalling does not make one.
    result = withServer().uninstallDirectConfig(AIProviderKind::claudeCode);
    EXPECT_TRUE(result ==
                (MCPConfigActionResult{AIProviderKind::claudeCode, "Claude Code is already disconnected.",
                                       home / ".claude.json", std::nullopt, std::nullopt}));
    EXPECT_FALSE(FileLinks::entryExists(home / ".claude.json"));
    EXPECT_FALSE(FileLinks::entryExists(link));
}

// Three kinds of error are told apart: MCPConfiguratorError for content or a client that is
// refused, JSONError for text the parser cannot read, and FileError when the file system stands in
// the way. After each failure the file is read again to show that it still holds the old text.
TEST_F(MCPClientConfiguratorWritersTests, FailuresRaiseAndLeaveTheFileAsItWas) {
    using enum AIProviderKind;
    expectConfiguratorError([&] { withServer().installDirectConfig(chatGPTDesktop); },
                            "ChatGPT Desktop is configured inside its own Settings UI.");
    expectConfiguratorError([&] { withServer().uninstallDirectConfig(chatGPTDesktop); },
                            "ChatGPT Desktop does not use a local config file.");

    const fs::path file = home / ".claude.json";
    write(file, "[1, 2]");
    // `[1, 2]` is valid JSON of the wrong type, so the configurator's own message is expected. The
    // cut-off text further down raises the parser's error instead.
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
    // Earlier steps may have left a backup; with it removed, the one found below was made by this
    // run.
    fs::remove(backupOf(file));
    EXPECT_THROW(withServer().uninstallDirectConfig(claudeCode), JSONError);
    EXPECT_TRUE(fs::exists(backupOf(file)));
    EXPECT_EQ(read(file), "");

    // The backup cannot replace a folder in its place: raised before any change.
    write(file, "{}");
    fs::remove(backupOf(file));
    // The inner folder makes the one at the backup path non-empty, and finding it afterwards shows
    // that nothing was cleared away to make room.
    fs::create_directories(backupOf(file) / "keep");
    EXPECT_THROW(withServer().installDirectConfig(claudeCode), FileError);
    EXPECT_EQ(read(file), "{}");
    EXPECT_TRUE(fs::is_directory(backupOf(file) / "keep"));

    // The client's folder is a file: the folder cannot be made.
    write(home / ".cursor", "not a folder");
    EXPECT_THROW(withServer().installDirectConfig(cursor), FileError);
    EXPECT_EQ(read(home / ".cursor"), "not a folder");
}

// Numbers that would change when read and written again make both operations refuse, before a
// backup is made. For an integer the limit is the signed 64-bit range; for a number with a
// fraction or exponent it is the range of a double, about 1.8e308. The place of the number does
// not matter: even another server's entry counts, because the whole file is rewritten.
TEST_F(MCPClientConfiguratorWritersTests, JSONFilesHoldingANumberThatCannotBeKeptAreLeftAlone) {
    struct Case {
        const char* name;
        std::string before;
    };
    // A 1 with 400 zeros, far above the double limit; it is used as an integer and, with `.5`
    // added, as a fraction.
    const std::string beyondDouble = "1" + std::string(400, '0');
    // The last case puts the number behind strings with escaped quotes and backslashes, where a
    // scan that lost track of a string's end would miss it.
    const Case cases[] = {
        {"the largest unsigned 64-bit integer", R"({"u64max": 18446744073709551615, "mcpServers": {}})"},
        {"one above the signed 64-bit range", R"({"n": 9223372036854775808})"},
        {"one below the signed 64-bit range", R"({"n": -9223372036854775809})"},
        {"an integer beyond the range of a double", R"({"n": )" + beyondDouble + "}"},
        {"an exponent beyond the range of a double", R"({"n": 1e400})"},
        {"negative, with an upper-case exponent", R"({"n": -1.5E+309})"},
        {"a fraction beyond the range of a double", R"({"n": )" + beyondDouble + ".5}"},
        {"nested in an array", R"({"mcpServers": {}, "list": [1, [2.5, 12345678901234567890], "x"]})"},
        {"in another server's entry",
         R"({"mcpServers": {"other": {"command": "/o", "env": {"PORT": 1e400}}}})"},
        {"after strings that hold quotes and backslashes",
         R"({"a\"": "\\", "b": ["\"1e400\\\"", 18446744073709551615]})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The file is written again for either operation, so uninstalling is checked on the same
        // text and not on what installing left.
        for (const bool install : {true, false}) {
            SCOPED_TRACE(install ? "install" : "uninstall");
            const fs::path file = home / ".cursor/mcp.json";
            write(file, c.before);
            expectConfiguratorError(
                [&] {
                    install ? withServer().installDirectConfig(AIProviderKind::cursor)
                            : withServer().uninstallDirectConfig(AIProviderKind::cursor);
                },
                file.string() + " holds a number this installer cannot keep exactly; edit it by hand.");
            EXPECT_EQ(read(file), c.before);
            // The refusal has to come before the backup step, or a copy would lie here.
            EXPECT_FALSE(FileLinks::entryExists(backupOf(file)));
        }
    }
}

// The counterpart to the refusals: these numbers fit, some of them just barely, so the install has
// to go through. The `text` member holds the digits of refused numbers inside a string, where they
// are no numbers and must not cause a refusal.
TEST_F(MCPClientConfiguratorWritersTests, InstallingKeepsTheValueOfEveryOtherNumber) {
    const fs::path file = home / ".cursor/mcp.json";
    write(file, R"({"a": 0.1, "b": 1.50, "c": -0, "d": 9223372036854775807, "e": -9223372036854775808,
                    "f": [1.7976931348623157e308, 2.5E-3, 1e2, 0.000001e-300],
                    "text": "18446744073709551615 and 1e400",
                    "mcpServers": {"other": {"command": "/o", "port": 8080}}})");
    withServer().installDirectConfig(AIProviderKind::cursor);
    JSONValue written = json(file);
    // Values are kept, not spellings: 1.50 comes back as 1.5 and 1e2 as 100.0. The lowest 64-bit
    // integer is written as a subtraction because 9223372036854775808 without its sign does not
    // fit a long long.
    EXPECT_EQ(
        written,
        JSONValue::object(
            {{"a", 0.1},
             {"b", 1.5},
             {"c", 0},
             {"d", 9223372036854775807LL},
             {"e", -9223372036854775807LL - 1},
             {"f", JSONValue::array({1.7976931348623157e308, 2.5e-3, 100.0, 1e-306})},
             {"text", "18446744073709551615 and 1e400"},
             {"mcpServers",
              JSONValue::object({{"morvane", entry()},
                                 {"other", JSONValue::object({{"command", "/o"}, {"port", 8080}})}})}}));
    const std::string installed = read(file);

    configurator().uninstallDirectConfig(AIProviderKind::cursor);
    // The expected result of uninstalling is the installed document without our entry, so that
    // member is erased from the parsed value; the other server stays.
    written.objectValue()->at("mcpServers").objectValue()->erase("morvane");
    EXPECT_EQ(json(file), written);
    // The integers at the ends of the 64-bit range are written as they were.
    for (const std::string& text : {installed, read(file)}) {
        EXPECT_NE(text.find("\"d\" : 9223372036854775807,"), std::string::npos) << text;
        EXPECT_NE(text.find("\"e\" : -9223372036854775808,"), std::string::npos) << text;
    }
}

// The new text has to reach the file behind a link without turning the link into a plain file, and
// without widening its permission bits. JSON and TOML are both tried, since their contents are
// edited in different ways.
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
        // Mode 0600 is stricter than the usual default, so a file made anew without copying the
        // bits would be noticed.
        write(target, c.before, 0600);
        fs::create_directories(file.parent_path());
        fs::create_symlink(target, file);

        withServer().installDirectConfig(c.kind);
        EXPECT_TRUE(isSymbolicLink(file));
        EXPECT_EQ(fs::read_symlink(file), target);
        EXPECT_EQ(permissions(target), 0600u);
        EXPECT_NE(read(target).find("morvane"), std::string::npos);
        // The backup is a plain file beside the client's path, not a second link into the dotfiles
        // folder. It holds the same secret, so it needs the same 0600 bits.
        EXPECT_FALSE(isSymbolicLink(backupOf(file)));
        EXPECT_EQ(read(backupOf(file)), c.before);
        EXPECT_EQ(permissions(backupOf(file)), 0600u);

        // Uninstalling rewrites the file once more, so link and permission bits are checked again
        // after it.
        withServer().uninstallDirectConfig(c.kind);
        EXPECT_TRUE(isSymbolicLink(file));
        EXPECT_EQ(permissions(target), 0600u);
        EXPECT_EQ(read(target).find("morvane"), std::string::npos);
    }
}

TEST_F(MCPClientConfiguratorWritersTests, CodexInstallAndUninstall) {
    const fs::path file = home / ".codex/config.toml";
    // TOML needs no backslash before a slash, so the link's path stands here as it is.
    const std::string table = "[mcp_servers.morvane]\ncommand = \"" + link.string() + "\"\nargs = []\n";

    MCPConfigActionResult result = withServer().installDirectConfig(AIProviderKind::codex);
    EXPECT_EQ(read(file), table);
    EXPECT_EQ(result.message, "Connected OpenAI Codex. Start a new Codex session to use Morvane tools.");
    // The first install made the file, so there was nothing to back up.
    EXPECT_EQ(result.backupURL, std::nullopt);
    EXPECT_EQ(configurator().readConfigState(AIProviderKind::codex, file),
              AIProviderConfigState::configured(link.string()));

    write(file, "model = \"o3\"\n\n[mcp_servers.morvane]\ncommand = \"/old\"\n[mcp_servers.morvane.env]\nK = "
                "\"v\"\n\n\n");
    withServer().installDirectConfig(AIProviderKind::codex);
    // The old table goes together with its `env` subtable and the blank lines at the end. The new
    // table follows the remaining text after one blank line.
    EXPECT_EQ(read(file), "model = \"o3\"\n\n" + table);

    result = configurator().uninstallDirectConfig(AIProviderKind::codex);
    // The blank line that set our table apart goes with it, so the text ends after the `model`
    // line with a single newline.
    EXPECT_EQ(read(file), "model = \"o3\"\n");
    EXPECT_EQ(result.message, "Disconnected Morvane from OpenAI Codex.");

    // With nothing but our table in the file, removal leaves an empty text.
    write(file, table);
    configurator().uninstallDirectConfig(AIProviderKind::codex);
    EXPECT_EQ(read(file), "");
}

// An inline table or a dotted key defines the server without a `[mcp_servers.morvane]` header.
// There is no block of lines to replace, and adding such a table would define the same key twice,
// which TOML forbids. Uninstalling refuses as well, instead of reporting a success that left the
// server in place.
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
    // The byte 0xFF does not occur in UTF-8. This fails while reading, so the error is a FileError
    // and not the refusal expected above.
    EXPECT_THROW(withServer().installDirectConfig(AIProviderKind::codex), FileError);
    EXPECT_EQ(read(file), "x = \"\xff\"\n");
}

// How a Codex file defines mcp_servers decides whether a [mcp_servers.morvane] table can be added
// to it: a root value or an array of tables [[mcp_servers]] admits none, dotted keys and tables do.
struct CodexCase {
    const char* name;
    std::string before;
    // The text install and uninstall write; absent when both refuse with `refusal`.
    std::optional<std::string> installed;
    std::optional<std::string> uninstalled;
    // The key the error message names: `mcp_servers` when no table can be added below it,
    // `morvane` when our own entry has a form that cannot be edited.
    std::string refusal = {};
};

// `table` is the block an install is expected to write. It comes from the caller because it holds
// the link's path in that test's home.
std::vector<CodexCase> codexCases(const std::string& table) {
    const std::string servers = "mcp_servers";
    const std::string morvane = "morvane";
    // The second line has blanks around the dots and a quoted part. TOML reads it as the same kind
    // of dotted key, so it must not be taken for a root value.
    const std::string dotted = "mcp_servers.other.command = \"/o\"\nmcp_servers . \"other\".args = []\n";
    const std::string serversTable = "[mcp_servers]\nother = { command = \"/o\" }\n";
    // `mcp_servers` stands here in a comment and as a key under `[profiles.fast]`, where it means
    // `profiles.fast.mcp_servers`. Neither defines the root table, so neither may cause a refusal.
    const std::string ordinary =
        "model = \"o3\"\n# mcp_servers = 1\n[profiles.fast]\nmcp_servers = \"none\"\n"
        "[mcp_servers.other]\ncommand = \"/o\"\n";
    // Two nullopt values mean that both operations refuse and that the last member names the key.
    // Otherwise the installed text is the user's own text, a blank line and `table`, and the
    // uninstalled text is the user's own text alone. An old table of ours, as in the
    // `[mcp_servers]` case, is in neither result.
    return {
        {"root inline table", "model = \"o3\"\nmcp_servers = { other = { command = \"/bin/true\" } }\n",
         std::nullopt, std::nullopt, servers},
        {"root string, with a table of ours",
         "mcp_servers = \"none\"\n[mcp_servers.morvane]\ncommand = \"/o\"\n", std::nullopt, std::nullopt,
         servers},
        {"root array over several lines", "mcp_servers = [\n  \"a\",\n]\n", std::nullopt, std::nullopt,
         servers},
        {"quoted key", "\"mcp_servers\" = { other = { command = \"/o\" } }\n", std::nullopt, std::nullopt,
         servers},
        {"literal key, blanks and a comment", "  'mcp_servers'\t= {} # none yet\r\n", std::nullopt,
         std::nullopt, servers},
        {"array of tables", "[[mcp_servers]]\nname = \"other\"\n", std::nullopt, std::nullopt, servers},
        {"array of tables, blanks and a comment", "model = \"o3\"\n[[ \"mcp_servers\" ]] # c\n", std::nullopt,
         std::nullopt, servers},
        {"root inline table naming us: the check for our own entry comes first",
         "mcp_servers = { morvane = { command = \"/x\" } }\n", std::nullopt, std::nullopt, morvane},
        {"dotted keys at the root", dotted, dotted + "\n" + table, dotted},
        {"[mcp_servers] with other servers", serversTable + "\n[mcp_servers.morvane]\ncommand = \"/old\"\n",
         serversTable + "\n" + table, serversTable},
        {"ordinary tables, one with a key named mcp_servers", ordinary, ordinary + "\n" + table, ordinary},
    };
}

TEST_F(MCPClientConfiguratorWritersTests, CodexInstallAndUninstallByHowTheFileDefinesMCPServers) {
    const fs::path file = home / ".codex/config.toml";
    const std::string table = "[mcp_servers.morvane]\ncommand = \"" + link.string() + "\"\nargs = []\n";
    for (const CodexCase& c : codexCases(table)) {
        SCOPED_TRACE(c.name);
        const std::string message = "Codex config defines " + c.refusal +
                                    " in a form this installer cannot edit; edit " + file.string() +
                                    " by hand.";
        for (const bool install : {true, false}) {
            SCOPED_TRACE(install ? "install" : "uninstall");
            // File and backup are reset for either operation, so both start from the same text and
            // a backup found afterwards belongs to this run.
            write(file, c.before);
            fs::remove(backupOf(file));
            const auto operation = [&] {
                return install ? withServer().installDirectConfig(AIProviderKind::codex)
                               : configurator().uninstallDirectConfig(AIProviderKind::codex);
            };
            const std::optional<std::string>& expected = install ? c.installed : c.uninstalled;
            // A refused file must keep its text and get no backup, so the check has to come before
            // anything is written.
            if (!expected) {
                expectConfiguratorError(operation, message);
                EXPECT_EQ(read(file), c.before);
                EXPECT_FALSE(FileLinks::entryExists(backupOf(file)));
                continue;
            }
            // A backup is made even where uninstalling finds no entry of ours, as with the dotted
            // keys, whose text stays the same.
            EXPECT_EQ(operation().backupURL, backupOf(file));
            EXPECT_EQ(read(file), *expected);
            EXPECT_EQ(read(backupOf(file)), c.before);
        }
    }
}

// What Python's standard TOML reader makes of `text`: "command: <the command of
// mcp_servers.morvane>", "command: None" when there is no such table, or "error: ...". Absent
// when no python3 with tomllib is there.
std::optional<std::string> loadedByTOMLReader(const std::string& text) {
    // Text that is not valid TOML is printed as an error with exit status 0, so another status is
    // left to mean that the reader itself could not run. The isinstance checks give None where
    // `mcp_servers` or `morvane` is no table, instead of a Python exception.
    static constexpr std::string_view script = R"(import sys, tomllib
try:
    document = tomllib.loads(sys.stdin.read())
except tomllib.TOMLDecodeError as error:
    print("error:", error)
    sys.exit(0)
servers = document.get("mcp_servers")
morvane = servers.get("morvane") if isinstance(servers, dict) else None
print("command:", morvane.get("command") if isinstance(morvane, dict) else None)
)";
    // The limit is passed to writing, reading and waiting separately, so the whole call can take
    // longer than 20 seconds.
    const std::chrono::seconds patience(20);
    try {
        ChildProcess child = ChildProcess::spawn("/usr/bin/python3", {"-c", std::string(script)});
        child.writeStdin(text, patience);
        // The script reads its input to the end, so without this it would wait for more and print
        // nothing.
        child.closeStdin();
        std::string output = child.readAllStdout(patience);
        // The output is read before the wait, because a child that fills the pipe would block and
        // not exit.
        const std::optional<ChildProcess::Exit> exit = child.waitForExit(patience);
        // A child that does not end in time is treated like a missing reader.
        if (!exit || exit->status != 0) {
            return std::nullopt; // no tomllib (ModuleNotFoundError)
        }
        // Python's print ends with a newline, which would spoil the comparison with a one-line
        // answer.
        while (!output.empty() && output.back() == '\n') {
            output.pop_back();
        }
        return output;
    } catch (const PosixError&) {
        return std::nullopt; // no python3
    }
}

TEST_F(MCPClientConfiguratorWritersTests, EveryCodexTextWrittenLoadsAsTOMLAndEveryRefusalSparesABrokenOne) {
    // An empty document serves as a trial: any answer shows that the reader works, and nullopt
    // skips the test.
    if (!loadedByTOMLReader("")) {
        GTEST_SKIP() << "no python3 with tomllib";
    }
    const fs::path file = home / ".codex/config.toml";
    const std::string table = "[mcp_servers.morvane]\ncommand = \"" + link.string() + "\"\nargs = []\n";
    const std::string ours = "command: " + link.string();
    for (const CodexCase& c : codexCases(table)) {
        SCOPED_TRACE(c.name);
        write(file, c.before);
        // MCPConfiguratorError is the one type taken as a refusal here; anything else thrown by
        // the install fails the test.
        try {
            withServer().installDirectConfig(AIProviderKind::codex);
        } catch (const MCPConfiguratorError&) {
            // What a line-by-line edit would have written does not give Codex this server.
            EXPECT_NE(
                loadedByTOMLReader(MCPClientConfigurator::upsertMorvaneInCodexTOML(c.before, link.string())),
                ours);
            // Nothing was written, so there is no result to load or to uninstall.
            continue;
        }
        // Getting the link's path back shows two things at once: the written text is valid TOML,
        // and the entry stands where a parser looks for it.
        EXPECT_EQ(loadedByTOMLReader(read(file)), ours);
        configurator().uninstallDirectConfig(AIProviderKind::codex);
        // Invalid leftovers would give an answer starting with "error:", so this also proves that
        // the text after removal still parses.
        EXPECT_EQ(loadedByTOMLReader(read(file)), "command: None");
    }
}

TEST_F(MCPClientConfiguratorWritersTests, ACommandPathThatIsNotUTF8IsNeverWrittenAltered) {
    // A home folder whose name is no UTF-8 text: the link's path cannot stand in a JSON or TOML
    // text as it is.
    const fs::path oddHome = root / "h\xff";
    fs::create_directories(oddHome);
    // The executable's path is plain text; the odd byte comes in through the link's path, which is
    // built from this home folder and goes into the entry.
    const MCPClientConfigurator odd(oddHome, applications, server);
    // The three kinds stand for the three forms written: JSON with `mcpServers`, JSON with
    // `servers`, and TOML.
    for (const AIProviderKind kind :
         {AIProviderKind::claudeCode, AIProviderKind::vsCode, AIProviderKind::codex}) {
        SCOPED_TRACE(rawValue(kind));
        expectConfiguratorError([&] { odd.installDirectConfig(kind); }, "Failed to encode UTF-8 text.");
        // The error comes before the file is made, so not even an empty one is left.
        EXPECT_FALSE(FileLinks::entryExists(*odd.configURL(kind)));
    }
}

TEST_F(MCPClientConfiguratorWritersTests, WritingTextThatIsNotUTF8IsRefused) {
    // The byte 0xC3 opens a two-byte sequence, but "(" cannot continue one, so the text is not
    // UTF-8 and is refused before a file appears.
    expectConfiguratorError([&] { configurator().writeTextAtomically("\xc3(", home / "x.toml"); },
                            "Failed to encode UTF-8 text.");
    EXPECT_FALSE(FileLinks::entryExists(home / "x.toml"));
}

} // namespace
} // namespace morvane
