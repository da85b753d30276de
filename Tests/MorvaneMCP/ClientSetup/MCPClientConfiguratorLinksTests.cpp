/*
 * Checks the texts a user can hand to a client to connect Morvane: install links, JSON snippets
 * and shell command lines. Those that carry a command name the stable link in the home folder, not
 * the executable, and asking for them makes or refreshes that link; the HTTP snippet leaves it
 * alone. The expected texts are put together here with small helpers, so a mistake in the code
 * under test cannot slip into the expectation.
 */
#include "MorvaneCore/Platform/FileLinks.h"
#include "MorvaneMCP/ClientSetup/FakeHome.h"

#include <gtest/gtest.h>
#include <string>

namespace morvane {
namespace {

namespace fs = std::filesystem;

// The bytes of a Base64 text, decoded independently of the encoder under test.
std::string base64Decoded(std::string_view text) {
    // The index of a character in this text is its six-bit value: A is 0 and / is 63.
    const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    unsigned bits = 0;
    int count = 0;
    for (char c : text) {
        if (c == '=') {
            break;
        }
        // A character adds six bits, and a byte is taken once eight are waiting. For "QQ==" the
        // two Q, 16 each, give 16 * 64 + 16 = 1040 in 12 bits; shifted right by 4 that is 65, the
        // letter A.
        bits = bits << 6 | static_cast<unsigned>(alphabet.find(c));
        count += 6;
        if (count >= 8) {
            count -= 8;
            out.push_back(static_cast<char>(bits >> count & 0xFF));
        }
    }
    return out;
}

std::string replacingAll(std::string text, std::string_view from, std::string_view to) {
    // The search goes on behind the inserted text, so turning "/" into "\/" does not find the new
    // slash again. `from` must not be empty, or the loop would not end.
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
    return text;
}

class MCPClientConfiguratorLinksTests : public testing::FakeHome {
protected:
    void SetUp() override {
        executable(server);
        // The expected links below spell the path out literally.
        ASSERT_EQ(link.string().find_first_not_of(
                      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789/._-"),
                  std::string::npos);
    }

    const fs::path server = root / "build/morvane-mcp";
};

TEST_F(MCPClientConfiguratorLinksTests, VSCodeLinkCarriesThePercentEncodedJSON) {
    // A slash passes through two encodings: JSON writes it as `\/`, then percent-encoding turns
    // the backslash into %5C and leaves the slash.
    const std::string path = replacingAll(link.string(), "/", "%5C/");
    EXPECT_EQ(configurator(server).deeplinkURL(AIProviderKind::vsCode),
              "vscode:mcp/install?%7B%22args%22:%5B%5D,%22command%22:%22" + path +
                  "%22,%22name%22:%22morvane%22%7D");
}

TEST_F(MCPClientConfiguratorLinksTests, CursorLinkCarriesTheBase64JSON) {
    const std::optional<std::string> url = configurator(server).deeplinkURL(AIProviderKind::cursor);
    ASSERT_TRUE(url.has_value());
    const std::string prefix = "cursor://anysphere.cursor-deeplink/mcp/install?name=morvane&config=";
    ASSERT_TRUE(url->starts_with(prefix)) << *url;
    const std::string config = url->substr(prefix.size());
    // A bare + in a query can be read as a space, so these Base64 characters have to arrive
    // percent-encoded; they are turned back before decoding.
    EXPECT_EQ(config.find_first_of("+/="), std::string::npos) << config;
    const std::string base64 =
        replacingAll(replacingAll(replacingAll(config, "%2B", "+"), "%2F", "/"), "%3D", "=");
    // Unlike the VS Code object, this one holds no name, which travels in the query instead.
    EXPECT_EQ(base64Decoded(base64),
              R"({"args":[],"command":")" + replacingAll(link.string(), "/", "\\/") + R"("})");
}

TEST_F(MCPClientConfiguratorLinksTests, OtherClientsHaveNoLinkButTheStableLinkIsRefreshed) {
    for (AIProviderKind kind : aiProviderKindAllCases()) {
        if (kind == AIProviderKind::vsCode || kind == AIProviderKind::cursor) {
            continue;
        }
        SCOPED_TRACE(rawValue(kind));
        // Removed first, so that the link found below was made by this very call.
        fs::remove(link);
        EXPECT_EQ(configurator(server).deeplinkURL(kind), std::nullopt);
        EXPECT_EQ(fs::read_symlink(link), server);
    }
}

TEST_F(MCPClientConfiguratorLinksTests, Snippets) {
    const std::string path = replacingAll(link.string(), "/", "\\/");
    EXPECT_EQ(configurator(server).standardStdioJSONSnippet(),
              "{\n  \"mcpServers\" : {\n    \"morvane\" : {\n      \"args\" : [],\n      \"command\" : \"" +
                  path + "\"\n    }\n  }\n}");
    fs::remove(link);
    EXPECT_EQ(configurator(server).streamableHTTPJSONSnippet(48621),
              "{\n  \"mcpServers\" : {\n    \"morvane\" : {\n      \"url\" : "
              "\"http:\\/\\/127.0.0.1:48621\\/mcp\"\n "
              "   }\n  }\n}");
    // The port is put in as given, even -1.
    EXPECT_NE(configurator(server).streamableHTTPJSONSnippet(-1).find("127.0.0.1:-1\\/mcp"),
              std::string::npos);
    EXPECT_FALSE(FileLinks::entryExists(link)); // the HTTP snippet leaves the link alone
}

TEST_F(MCPClientConfiguratorLinksTests, NoLinkOrSnippetNamesAnAlteredPath) {
    // The link's path holds a byte that is no UTF-8: JSON cannot carry it unchanged.
    const fs::path oddHome = root / "h\xff";
    fs::create_directories(oddHome);
    const MCPClientConfigurator odd(oddHome, applications, server);
    // A link is withheld and the snippet shrinks to an empty object, since a changed path would
    // name some other file.
    EXPECT_EQ(odd.deeplinkURL(AIProviderKind::vsCode), std::nullopt);
    EXPECT_EQ(odd.deeplinkURL(AIProviderKind::cursor), std::nullopt);
    EXPECT_EQ(odd.standardStdioJSONSnippet(), "{}");
}

TEST_F(MCPClientConfiguratorLinksTests, CommandLinesQuoteOnlyPathsThatNeedIt) {
    struct Case {
        const char* homeName;
        AIProviderKind kind;
        std::string prefix;
        std::string quotedLink; // with <home> for the home folder
    };
    const Case cases[] = {
        {"home", AIProviderKind::claudeCode, "claude mcp add --transport stdio morvane -- ",
         "<home>/.local/bin/morvane-mcp"},
        {"home", AIProviderKind::geminiCLI, "gemini mcp add morvane ", "<home>/.local/bin/morvane-mcp"},
        {"my home", AIProviderKind::codex, "codex mcp add morvane -- ", "'<home>/.local/bin/morvane-mcp'"},
        {"it's home", AIProviderKind::claudeCode, "claude mcp add --transport stdio morvane -- ",
         "'<home>/.local/bin/morvane-mcp'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.homeName);
        const fs::path otherHome = root / c.homeName;
        fs::create_directories(otherHome);
        const MCPClientConfigurator configurator(otherHome, applications, server);
        // Within single quotes an apostrophe has to close the quote, follow escaped, and open it
        // again: `it's` becomes `it'\''s`.
        const std::string homeText = replacingAll(otherHome.string(), "'", "'\\''");
        EXPECT_EQ(configurator.cliInstallCommand(c.kind),
                  c.prefix + replacingAll(c.quotedLink, "<home>", homeText));
    }
    fs::remove(link);
    // A kind without a command line gives nullopt, yet the link is refreshed all the same.
    EXPECT_EQ(configurator(server).cliInstallCommand(AIProviderKind::cursor), std::nullopt);
    EXPECT_EQ(fs::read_symlink(link), server);
}

} // namespace
} // namespace morvane
