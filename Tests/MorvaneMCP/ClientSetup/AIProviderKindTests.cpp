/*
 * Pins down the provider tables and the rules that turn a provider's state into a badge. The kind
 * and group tests go both ways, from each listed value to its text and from text back to a value,
 * with unknown text giving no value. The status test fills in a status field by field and compares
 * the badge and the configured-or-verified answer derived from it. The tests share no state, so
 * they can run in any order.
 */
#include "MorvaneMCP/ClientSetup/AIProviderKind.h"
#include "MorvaneMCP/ClientSetup/AIProviderStatus.h"
#include "MorvaneMCP/ClientSetup/MCPConfiguratorError.h"

#include <chrono>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace morvane {
namespace {

// The lists are compared as vectors, so moving a case fails the test just as renaming one does. A
// new kind needs its raw name added here at the right place and a restart hint of its own.
TEST(AIProviderKindTests, CasesRoundTripThroughTheirRawValuesInInspectionOrder) {
    const std::vector<std::string> expected{"geminiCLI", "antigravity",    "claudeDesktop", "claudeCode",
                                            "codex",     "chatGPTDesktop", "cursor",        "vsCode"};
    std::vector<std::string> raw;
    for (AIProviderKind kind : aiProviderKindAllCases()) {
        raw.emplace_back(rawValue(kind));
        EXPECT_EQ(id(kind), rawValue(kind));
        EXPECT_EQ(aiProviderKindFromRawValue(rawValue(kind)), kind);
        EXPECT_TRUE(restartHint(kind).has_value()) << rawValue(kind);
    }
    EXPECT_EQ(raw, expected);
}

// Matching is exact: a change of letter case, a trailing space or an empty text gives nullopt, not
// the nearest kind.
TEST(AIProviderKindTests, ConstructionAcceptsOnlyExactCaseNames) {
    struct Case {
        std::string_view text;
        std::optional<AIProviderKind> expected;
    };
    const Case cases[] = {
        {"chatGPTDesktop", AIProviderKind::chatGPTDesktop},
        {"ChatGPT Desktop", std::nullopt}, // a display name
        {"vscode", std::nullopt},          // a match token
        {"VSCode", std::nullopt},
        {"codex ", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text));
        EXPECT_EQ(aiProviderKindFromRawValue(c.text), c.expected);
    }
}

// Unlike the kinds, groups have their display name as raw value, so the enumerator's own name
// "editors" is refused while "Code Editors" is accepted.
TEST(AIProviderKindTests, GroupsAreNamedByTheirDisplayNames) {
    EXPECT_EQ(aiProviderGroupFromRawValue("Code Editors"), AIProviderGroup::editors);
    EXPECT_EQ(aiProviderGroupFromRawValue("editors"), std::nullopt);
    EXPECT_EQ(aiProviderGroupFromRawValue("openAI"), std::nullopt);
    std::vector<std::string> names;
    for (AIProviderGroup group : aiProviderGroupAllCases()) {
        names.emplace_back(id(group));
    }
    EXPECT_EQ(names,
              (std::vector<std::string>{"Google Gemini", "Anthropic Claude", "OpenAI", "Code Editors"}));
}

TEST(AIProviderKindTests, TextsThatCarryPunctuationOfTheirOwn) {
    EXPECT_EQ(restartHint(AIProviderKind::claudeCode),
              "Start a new `claude` session or run `/mcp` to verify Morvane.");
    EXPECT_EQ(shortDescription(AIProviderKind::chatGPTDesktop),
              "Add via Settings \u2192 Apps/Plugins \u2192 MCPs");
    EXPECT_EQ(group(AIProviderKind::codex), AIProviderGroup::openAI);
    EXPECT_EQ(installMechanism(AIProviderKind::chatGPTDesktop), AIProviderInstallMechanism::guidedCopy);
    EXPECT_EQ(installMechanism(AIProviderKind::cursor), AIProviderInstallMechanism::deeplink);
    // Copied into a vector so that gtest can compare the tokens with a list, including their
    // order.
    const auto tokens = clientMatchTokens(AIProviderKind::vsCode);
    EXPECT_EQ(std::vector<std::string_view>(tokens.begin(), tokens.end()),
              (std::vector<std::string_view>{"visual studio code", "vscode", "vs code", "copilot"}));
}

TEST(AIProviderKindTests, ConfiguratorErrorDescribesItselfByItsMessage) {
    const MCPConfiguratorError error("Cursor is configured inside its own Settings UI.");
    EXPECT_EQ(error.description(), "Cursor is configured inside its own Settings UI.");
    // what() gives a C string, so the characters have to be compared and not the pointers.
    EXPECT_STREQ(error.what(), "Cursor is configured inside its own Settings UI.");
}

TEST(AIProviderStatusTests, BadgeAndConfiguredOrVerified) {
    // One instant fills both time arguments of the record, so the expected badge holds it
    // whichever of the two is copied.
    const auto seen = std::chrono::system_clock::time_point(std::chrono::seconds(1'700'000'000));
    const MCPClientConnectionRecord connection("Claude Code", MCPTransportKind::http, seen, seen, 3);
    using Badge = AIProviderBadgeState;
    struct Case {
        const char* name;
        bool installed;
        AIProviderConfigState state;
        bool connected;
        Badge badge;
        bool configuredOrVerified;
    };
    // The rows show the order of precedence. A matched connection comes first, whatever the config
    // state; then configured and needsUpdate decide by themselves. For manualOnly, the installed
    // flag chooses between Detected and NotInstalled. For example, needsUpdate with a connection
    // gives VerifiedConnected and true, but without one it gives NeedsUpdate and false. The third
    // row is configured yet not installed, and still counts as configured.
    const Case cases[] = {
        {"connection wins over needsUpdate", false, AIProviderConfigState::needsUpdate("/x"), true,
         Badge{Badge::VerifiedConnected{"Claude Code", seen, MCPTransportKind::http}}, true},
        {"connection wins over notConfigured", true, AIProviderConfigState::notConfigured(), true,
         Badge{Badge::VerifiedConnected{"Claude Code", seen, MCPTransportKind::http}}, true},
        {"configured", false, AIProviderConfigState::configured("/x"), false, Badge{Badge::Configured{}},
         true},
        {"needsUpdate alone", true, AIProviderConfigState::needsUpdate("/x"), false,
         Badge{Badge::NeedsUpdate{}}, false},
        {"manual, installed", true, AIProviderConfigState::manualOnly(), false, Badge{Badge::Detected{}},
         false},
        {"manual, absent", false, AIProviderConfigState::manualOnly(), false, Badge{Badge::NotInstalled{}},
         false},
        {"installed, no entry", true, AIProviderConfigState::notConfigured(), false, Badge{Badge::Detected{}},
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new status for each row keeps a connection set by an earlier row from leaking into the
        // later ones that expect none.
        AIProviderStatus status;
        status.provider = AIProviderKind::claudeCode;
        status.isInstalled = c.installed;
        status.configState = c.state;
        if (c.connected) {
            status.matchedConnection = connection;
        }
        // Needs no more than operator== from the badge type; the trace above tells which row
        // failed.
        EXPECT_TRUE(status.badgeState() == c.badge);
        EXPECT_EQ(status.isConfiguredOrVerified(), c.configuredOrVerified);
    }
}

} // namespace
} // namespace morvane
