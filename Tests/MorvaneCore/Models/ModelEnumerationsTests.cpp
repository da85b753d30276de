/*
 * Pins the fixed tables behind the model enumerations: case order, raw values, display texts, and
 * the predicates of the prompter's visual state. One template walks the full case list of five
 * enumerations and reads the raw values back, and separate tests hold the texts. Raw values are
 * matched exactly, so changing one here means that text stored under the old spelling no longer
 * reads back.
 */
#include "MorvaneCore/Models/DisplayTargetMode.h"
#include "MorvaneCore/Models/PacingMode.h"
#include "MorvaneCore/Models/PrompterFontStyle.h"
#include "MorvaneCore/Models/PrompterTextColor.h"
#include "MorvaneCore/Models/PrompterVisualState.h"
#include "MorvaneCore/Models/SpeechEngineKind.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace morvane {
namespace {

// Checks the list of all cases against the expected order, and that every raw value, and the
// `id`, reads back to its case.
template <typename Enumeration>
void expectCases(std::span<const Enumeration> all, const std::vector<std::string>& rawValues,
                 std::optional<Enumeration> (*fromRawValue)(std::string_view) noexcept) {
    // This has to be an ASSERT: the loop indexes rawValues by the size of all, so going on after a
    // mismatch could read past the end.
    ASSERT_EQ(all.size(), rawValues.size());
    for (std::size_t index = 0; index < all.size(); ++index) {
        SCOPED_TRACE(rawValues[index]);
        EXPECT_EQ(rawValue(all[index]), rawValues[index]);
        // The id is the same text as the raw value, so renaming a raw value changes the id too.
        EXPECT_EQ(id(all[index]), rawValues[index]);
        EXPECT_EQ(fromRawValue(rawValues[index]), all[index]);
    }
}

TEST(ModelEnumerations, CasesInOrderReadBackFromRawValues) {
    // The expected lists are in declaration order of the result, not sorted: "voiceFollow" comes
    // before "classicAutoScroll", and swapping them fails at index 0.
    expectCases(pacingModeAllCases(), {"voiceFollow", "classicAutoScroll"}, pacingModeFromRawValue);
    expectCases(speechEngineKindAllCases(),
                {"appleSpeechAnalyzer", "appleDictationContext", "moonshineTinyStreaming",
                 "moonshineSmallStreaming", "parakeetRealtimeEOU", "simulatedDemo"},
                speechEngineKindFromRawValue);
    expectCases(prompterFontStyleAllCases(), {"rounded", "sans", "serif", "mono"},
                prompterFontStyleFromRawValue);
    expectCases(prompterTextColorAllCases(), {"crispWhite", "warmIvory", "softMint", "studioAmber"},
                prompterTextColorFromRawValue);
    expectCases(displayTargetModeAllCases(), {"builtInNotchDisplay", "followActiveScreen"},
                displayTargetModeFromRawValue);
}

TEST(ModelEnumerations, ReadingIsExactAndCaseSensitive) {
    for (const char* raw :
         {"", "VoiceFollow", "voicefollow", "voiceFollow ", " voiceFollow", "Voice Follow"}) {
        SCOPED_TRACE(raw);
        EXPECT_EQ(pacingModeFromRawValue(raw), std::nullopt);
    }
    EXPECT_EQ(speechEngineKindFromRawValue("whisper"), std::nullopt);
    // This differs from the real raw value "parakeetRealtimeEOU" in the case of its last two
    // letters alone.
    EXPECT_EQ(speechEngineKindFromRawValue("parakeetRealtimeEou"), std::nullopt);
    EXPECT_EQ(prompterFontStyleFromRawValue("Rounded"), std::nullopt);
    // A colour is read by its name; its hex text is not an accepted spelling.
    EXPECT_EQ(prompterTextColorFromRawValue("#F5F5F7"), std::nullopt);
    EXPECT_EQ(displayTargetModeFromRawValue("builtInNotchDisplay\n"), std::nullopt);
    // The explicit length of 12 takes in the 11 letters and the NUL after them. Without it the
    // view would stop at the NUL and hold the valid name.
    EXPECT_EQ(pacingModeFromRawValue(std::string_view("voiceFollow\0", 12)), std::nullopt);
}

TEST(ModelEnumerations, PacingModeTexts) {
    EXPECT_EQ(displayName(PacingMode::voiceFollow), "Voice Follow");
    EXPECT_EQ(symbolName(PacingMode::voiceFollow), "waveform.and.mic");
    EXPECT_EQ(displayName(PacingMode::classicAutoScroll), "Auto-Scroll");
    EXPECT_EQ(symbolName(PacingMode::classicAutoScroll), "gauge.with.dots.needle.50percent");
}

TEST(ModelEnumerations, SpeechEngineKindTexts) {
    struct Case {
        SpeechEngineKind kind;
        const char* displayName;
        // The texts are UTF-8 bytes. The first subtitle is split into two literals after the en
        // dash because a hex escape swallows all hex digits that follow: "\x93200ms" would be read
        // as one oversized escape.
        const char* subtitle;
        const char* badgeText;
        // This flag must agree with the separate list of downloadable models checked at the end of
        // the test, so a new model with true belongs in both.
        bool downloadable;
    };
    // "\xC2\xB7" is U+00B7 MIDDLE DOT, "\xE2\x80\x93" U+2013 EN DASH.
    const std::vector<Case> cases = {
        {SpeechEngineKind::appleSpeechAnalyzer, "Apple On-Device Speech",
         "Built-in Neural Engine \xC2\xB7 ~125\xE2\x80\x93"
         "200ms \xC2\xB7 0 MB download",
         "Built-in \xC2\xB7 ANE", false},
        {SpeechEngineKind::appleDictationContext, "Apple On-Device (Script Bias)",
         "Built-in \xC2\xB7 Biases vocabulary toward script terms", "Built-in \xC2\xB7 Bias", false},
        {SpeechEngineKind::moonshineTinyStreaming, "Moonshine v2 Tiny (34M)",
         "~35 MB download \xC2\xB7 ~100ms CPU streaming \xC2\xB7 Script bias", "~35 MB \xC2\xB7 CPU", true},
        {SpeechEngineKind::moonshineSmallStreaming, "Moonshine v2 Small (123M)",
         "~100 MB download \xC2\xB7 ~125ms CPU streaming \xC2\xB7 Higher accuracy", "~100 MB \xC2\xB7 CPU",
         true},
        {SpeechEngineKind::parakeetRealtimeEOU, "Parakeet Realtime EOU (120M)",
         "~200 MB download \xC2\xB7 160ms CoreML Neural Engine", "~200 MB \xC2\xB7 ANE", true},
        {SpeechEngineKind::simulatedDemo, "Live Rehearsal Simulator",
         "Simulates natural variable-speed speech without a mic", "Simulator", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(rawValue(c.kind));
        EXPECT_EQ(displayName(c.kind), c.displayName);
        EXPECT_EQ(subtitle(c.kind), c.subtitle);
        EXPECT_EQ(badgeText(c.kind), c.badgeText);
        EXPECT_EQ(isDownloadableModel(c.kind), c.downloadable);
    }
    // The span is copied into a vector because std::span has no equality operator. The order
    // counts as well: it is the table's order with the three cases that are not downloadable left
    // out.
    std::span<const SpeechEngineKind> models = speechEngineKindDownloadableModels();
    EXPECT_EQ(std::vector<SpeechEngineKind>(models.begin(), models.end()),
              (std::vector<SpeechEngineKind>{SpeechEngineKind::moonshineTinyStreaming,
                                             SpeechEngineKind::moonshineSmallStreaming,
                                             SpeechEngineKind::parakeetRealtimeEOU}));
}

TEST(ModelEnumerations, FontStyleColorAndDisplayTexts) {
    struct FontCase {
        PrompterFontStyle style;
        const char* displayName;
    };
    for (const FontCase& c : std::vector<FontCase>{{PrompterFontStyle::rounded, "SF Rounded"},
                                                   {PrompterFontStyle::sans, "SF Pro"},
                                                   {PrompterFontStyle::serif, "New York"},
                                                   {PrompterFontStyle::mono, "SF Mono"}}) {
        SCOPED_TRACE(rawValue(c.style));
        EXPECT_EQ(displayName(c.style), c.displayName);
    }
    struct ColorCase {
        PrompterTextColor color;
        const char* displayName;
        // The hex text has a leading hash mark and upper-case digits, and is compared as text, so
        // "#f5f5f7" would fail.
        const char* hex;
    };
    for (const ColorCase& c :
         std::vector<ColorCase>{{PrompterTextColor::crispWhite, "Crisp White", "#F5F5F7"},
                                {PrompterTextColor::warmIvory, "Warm Ivory", "#FBF7EE"},
                                {PrompterTextColor::softMint, "Soft Mint", "#DFFCEB"},
                                {PrompterTextColor::studioAmber, "Studio Amber", "#FDE68A"}}) {
        SCOPED_TRACE(rawValue(c.color));
        EXPECT_EQ(displayName(c.color), c.displayName);
        EXPECT_EQ(hex(c.color), c.hex);
    }
    EXPECT_EQ(displayName(DisplayTargetMode::builtInNotchDisplay), "MacBook Notch Display");
    EXPECT_EQ(displayName(DisplayTargetMode::followActiveScreen), "Active Screen");
}

TEST(PrompterVisualStateTests, VisibilityExpansionAndEquality) {
    struct Case {
        const char* name;
        PrompterVisualState state;
        bool visible;
        bool expanded;
    };
    // Visible and expanded are separate questions: the tucked pill is on screen but not expanded,
    // dismissed is neither, and the other four are both.
    const std::vector<Case> cases = {
        {"countdown", PrompterVisualState::countdown(3), true, true},
        {"dismissed", PrompterVisualState::dismissed(), false, false},
        {"tuckedPill", PrompterVisualState::tuckedPill(), true, false},
        {"activeReading", PrompterVisualState::activeReading(), true, true},
        {"paused", PrompterVisualState::paused(), true, true},
        {"hoverControls", PrompterVisualState::hoverControls(), true, true},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        EXPECT_EQ(cases[i].state.isVisible(), cases[i].visible);
        EXPECT_EQ(cases[i].state.isExpanded(), cases[i].expanded);
        // All pairs are compared, 36 for six states, including each state with itself, so two
        // kinds that compare equal by mistake are found.
        for (std::size_t j = 0; j < cases.size(); ++j) {
            EXPECT_EQ(cases[i].state == cases[j].state, i == j) << "against " << cases[j].name;
        }
    }
    EXPECT_EQ(PrompterVisualState::countdown(3).remaining(), 3);
    EXPECT_EQ(PrompterVisualState::countdown(3), PrompterVisualState::countdown(3));
    // The remaining count is part of equality, so a step from 3 to 2 is seen as a change although
    // the kind stays the same.
    EXPECT_NE(PrompterVisualState::countdown(3), PrompterVisualState::countdown(2));
    // A count of zero is still a countdown; reaching it does not turn the value into another
    // state.
    EXPECT_EQ(PrompterVisualState::countdown(0).kind(), PrompterVisualState::Case::countdown);
    // States other than a countdown have no count, which is told apart from a count of 0.
    EXPECT_EQ(PrompterVisualState::paused().remaining(), std::nullopt);
}

} // namespace
} // namespace morvane
