/*
 * Covers the life of the settings record: its defaults, its JSON form, and the clamping that
 * brings values into range. Decoding and clamping are separate steps: decoding fills absent keys
 * with defaults and refuses wrong types, but lets out-of-range numbers through until clamp() is
 * called. The default language comes from ICU's process-wide locale, so tests that depend on it
 * set that locale through a guard before they build any settings.
 */
#include "MorvaneCore/JSON/JSONDecoding.h"
#include "MorvaneCore/Models/PrompterSettings.h"

#include <gtest/gtest.h>
#include <string>
#include <unicode/locid.h>
#include <vector>

namespace morvane {
namespace {

// Sets ICU's default locale for the lifetime of the guard.
class DefaultLocale {
public:
    // The old locale is copied into previous_ before the body replaces it; the order matters,
    // since the destructor restores from that copy.
    explicit DefaultLocale(const char* name) : previous_(icu::Locale::getDefault()) {
        set(icu::Locale(name));
    }
    // Restoring in the destructor also covers a test that leaves early, so later tests in the
    // process do not inherit the locale.
    ~DefaultLocale() { set(previous_); }
    // A copied guard would restore the locale a second time, at another moment, so copying is
    // ruled out.
    DefaultLocale(const DefaultLocale&) = delete;
    DefaultLocale& operator=(const DefaultLocale&) = delete;

private:
    static void set(const icu::Locale& locale) {
        // ICU functions take the status as input too and do nothing if it already holds a failure,
        // so it must start as U_ZERO_ERROR.
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale::setDefault(locale, status);
        EXPECT_TRUE(U_SUCCESS(status));
    }
    icu::Locale previous_;
};

// Takes JSON text, so a typo in a test's literal shows up as a parse failure and not as a decoding
// failure.
PrompterSettings decode(const char* json) {
    return PrompterSettings::fromJSON(JSONValue::parse(json));
}

TEST(PrompterSettingsDefaults, EncodeToTheDocumentedValues) {
    // The guard must come before the settings object, whose constructor reads the current locale.
    DefaultLocale locale("en_GB");
    PrompterSettings settings;
    EXPECT_EQ(settings.preferredLocaleIdentifier, "en_GB");
    // Comparing the whole object also catches extra keys. There are 28 here: preferredMicrophoneID
    // has no default and is left out.
    EXPECT_EQ(settings.toJSON(), JSONValue::object({
                                     {"overlayWidth", 420.0},
                                     {"viewportHeight", 188.0},
                                     {"focusLineRatio", 0.28},
                                     {"horizontalPadding", 24.0},
                                     {"fontSize", 22.0},
                                     {"lineHeightMultiplier", 1.38},
                                     {"fontStyle", "rounded"},
                                     {"textColorPreset", "crispWhite"},
                                     {"pacingMode", "voiceFollow"},
                                     {"speechEngine", "appleSpeechAnalyzer"},
                                     {"classicWPM", 145.0},
                                     {"voiceLeadWords", 0.6},
                                     {"preferredLocaleIdentifier", "en_GB"},
                                     {"countdownSeconds", 3},
                                     {"hoverToPause", true},
                                     {"showMatchedWordHighlight", true},
                                     {"dimSpokenText", true},
                                     {"privacyModeEnabled", true},
                                     {"hideWorkspaceOnPrompt", false},
                                     {"detachedOpacity", 0.94},
                                     {"mirrorHorizontally", false},
                                     {"isDetachedFloating", false},
                                     {"preferredDisplayMode", "builtInNotchDisplay"},
                                     {"mcpHTTPEnabled", true},
                                     {"mcpHTTPPort", 48621},
                                     {"hasDismissedMCPPrompt", false},
                                     {"wifiSyncEnabled", false},
                                     {"iCloudSyncEnabled", true},
                                 }));
}

TEST(PrompterSettingsDecoding, AbsentOrNullKeysTakeDefaultsWithTheCurrentLocale) {
    struct Case {
        const char* name;
        const char* json;
    };
    // An unknown key is ignored whatever its value, and null counts as absent even for fields that
    // cannot be empty.
    const std::vector<Case> cases = {
        {"empty object", "{}"},
        {"nulls", R"({"overlayWidth": null, "fontStyle": null, "preferredMicrophoneID": null,
                     "preferredLocaleIdentifier": null, "countdownSeconds": null, "hoverToPause": null})"},
        {"unknown keys", R"({"theme": "dark", "overlayHeight": "tall"})"},
    };
    // Two locales are tried in one process, so a default that was read once and kept would fail in
    // the second pass.
    for (const char* localeName : {"fr_FR", "ja_JP"}) {
        DefaultLocale locale(localeName);
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + " in " + localeName);
            PrompterSettings settings = decode(c.json);
            // The expected object is built under the same guard, so both sides see the same
            // locale.
            EXPECT_EQ(settings, PrompterSettings());
            EXPECT_EQ(settings.preferredLocaleIdentifier, localeName);
            EXPECT_FALSE(settings.preferredMicrophoneID.has_value());
        }
    }
}

TEST(PrompterSettingsDecoding, ReadsPresentKeysWithoutClamping) {
    // 50 is above the upper bound of 40 and is kept as read; the later clamp() call is what lowers
    // it.
    PrompterSettings settings = decode(R"({"fontSize": 50})");
    PrompterSettings expected;
    expected.fontSize = 50;
    EXPECT_EQ(settings, expected);
    settings.clamp();
    EXPECT_EQ(settings.fontSize, 40);

    // 5.0 is accepted for an integer field because it has no fraction, and 500 for a
    // floating-point field. Port 80 and opacity 0.2 lie below their lower bounds and stay as they
    // are.
    PrompterSettings numbers = decode(R"({"overlayWidth": 500, "countdownSeconds": 5.0, "mcpHTTPPort": 80,
                                         "detachedOpacity": 0.2})");
    EXPECT_EQ(numbers.overlayWidth, 500.0);
    EXPECT_EQ(numbers.countdownSeconds, 5);
    EXPECT_EQ(numbers.mcpHTTPPort, 80);
    EXPECT_EQ(numbers.detachedOpacity, 0.2);
}

TEST(PrompterSettingsDecoding, EveryFieldRoundTrips) {
    // The values set below differ from the defaults, so a field forgotten by the encoder or
    // decoder would come back as its default and break the final comparison. The locale is the
    // exception, as its default depends on the environment. A new field needs a line here and a
    // higher key count.
    PrompterSettings settings;
    settings.overlayWidth = 333.5;
    settings.viewportHeight = 200;
    settings.focusLineRatio = 0.4;
    settings.horizontalPadding = 30;
    settings.fontSize = 31;
    settings.lineHeightMultiplier = 1.5;
    settings.fontStyle = PrompterFontStyle::mono;
    settings.textColorPreset = PrompterTextColor::studioAmber;
    settings.pacingMode = PacingMode::classicAutoScroll;
    settings.speechEngine = SpeechEngineKind::simulatedDemo;
    settings.classicWPM = 190;
    settings.voiceLeadWords = 1.25;
    settings.preferredMicrophoneID = "BuiltInMicrophoneDevice";
    settings.preferredLocaleIdentifier = "pt_BR";
    settings.countdownSeconds = 0;
    settings.hoverToPause = false;
    settings.showMatchedWordHighlight = false;
    settings.dimSpokenText = false;
    settings.privacyModeEnabled = false;
    settings.hideWorkspaceOnPrompt = true;
    settings.detachedOpacity = 0.7;
    settings.mirrorHorizontally = true;
    settings.isDetachedFloating = true;
    settings.preferredDisplayMode = DisplayTargetMode::followActiveScreen;
    settings.mcpHTTPEnabled = false;
    settings.mcpHTTPPort = 5000;
    settings.hasDismissedMCPPrompt = true;
    settings.wifiSyncEnabled = true;
    settings.iCloudSyncEnabled = false;

    JSONValue json = settings.toJSON();
    EXPECT_EQ(json.objectValue()->size(), 29u);
    // Whole-number fields are stored as integers and measures as floating-point numbers; the two
    // kinds are kept apart in the tree.
    EXPECT_EQ(json.member("countdownSeconds")->kind(), JSONValue::Kind::integer);
    EXPECT_EQ(json.member("mcpHTTPPort")->kind(), JSONValue::Kind::integer);
    EXPECT_EQ(json.member("overlayWidth")->kind(), JSONValue::Kind::number);
    EXPECT_EQ(*json.member("speechEngine")->stringValue(), "simulatedDemo");
    // The trip goes through written text, so the number and string formatting is tested along with
    // the field mapping.
    EXPECT_EQ(PrompterSettings::fromJSON(JSONValue::parse(json.serialized(JSONWriteStyle::pretty))),
              settings);

    settings.preferredMicrophoneID.reset();
    // An empty optional drops its key instead of writing null, which takes the count from 29 to
    // 28.
    EXPECT_EQ(settings.toJSON().objectValue()->size(), 28u);
    EXPECT_EQ(settings.toJSON().member("preferredMicrophoneID"), nullptr);
}

TEST(PrompterSettingsDecoding, WrongTypesAndUnknownCasesFailNamingTheKey) {
    struct Case {
        const char* key;
        // This is raw JSON text, so a string value carries its own quotes.
        const char* value;
    };
    // Nothing is converted: 1 is not true, "500" is not a number, 3.5 is not cut to 3, and
    // enumeration names are matched with case and spaces.
    const std::vector<Case> cases = {
        {"speechEngine", R"("whisper")"},
        {"fontStyle", R"("Rounded")"},
        {"textColorPreset", R"("crispwhite")"},
        {"pacingMode", "0"},
        {"preferredDisplayMode", R"(" builtInNotchDisplay")"},
        {"hoverToPause", "1"},
        {"iCloudSyncEnabled", R"("true")"},
        {"overlayWidth", R"("500")"},
        {"voiceLeadWords", "false"},
        {"countdownSeconds", "3.5"},
        {"mcpHTTPPort", R"("8080")"},
        {"preferredMicrophoneID", "5"},
        {"preferredLocaleIdentifier", "[]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        // For hoverToPause this gives {"hoverToPause": 1}, one bad member and no others, so the
        // error must be about that key.
        std::string json = std::string("{\"") + c.key + "\": " + c.value + "}";
        try {
            decode(json.c_str());
            // ADD_FAILURE records the failure and lets the remaining cases run, where FAIL would
            // leave the test.
            ADD_FAILURE() << "decoding succeeded";
        } catch (const JSONDecodingError& error) {
            EXPECT_NE(std::string(error.what()).find('"' + std::string(c.key) + '"'), std::string::npos)
                << error.what();
        }
    }
    EXPECT_THROW(decode("[]"), JSONDecodingError);
}

TEST(PrompterSettingsClamp, RangedDoublesStopAtTheirBounds) {
    struct Case {
        const char* name;
        // A pointer to member lets one loop set and read any of these fields by the name in the
        // table.
        double PrompterSettings::*field;
        double lower;
        double upper;
    };
    const std::vector<Case> cases = {
        {"overlayWidth", &PrompterSettings::overlayWidth, 300, 640},
        {"viewportHeight", &PrompterSettings::viewportHeight, 116, 380},
        {"focusLineRatio", &PrompterSettings::focusLineRatio, 0.18, 0.45},
        {"horizontalPadding", &PrompterSettings::horizontalPadding, 16, 40},
        {"fontSize", &PrompterSettings::fontSize, 15, 40},
        {"lineHeightMultiplier", &PrompterSettings::lineHeightMultiplier, 1.2, 1.65},
        {"classicWPM", &PrompterSettings::classicWPM, 75, 240},
        {"voiceLeadWords", &PrompterSettings::voiceLeadWords, 0, 2},
        {"detachedOpacity", &PrompterSettings::detachedOpacity, 0.55, 1.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const double middle = (c.lower + c.upper) / 2;
        // Both bounds are inclusive and are approached from very near and far. For overlayWidth,
        // 299 and 300 - 1e-9 give 300, 470 stays, and 640 + 1e-9 and 6405 give 640.
        const std::vector<std::pair<double, double>> valueAndClamped = {
            {c.lower - 1, c.lower}, {c.lower - 1e-9, c.lower}, {c.lower, c.lower},          {middle, middle},
            {c.upper, c.upper},     {c.upper + 1e-9, c.upper}, {c.upper * 10 + 5, c.upper},
        };
        for (auto [value, clamped] : valueAndClamped) {
            PrompterSettings settings;
            settings.*c.field = value;
            // Copying all fields before the change of one shows that clamp() touches nothing else.
            // It also requires the defaults themselves to lie within their ranges.
            PrompterSettings expected = settings;
            expected.*c.field = clamped;
            settings.clamp();
            EXPECT_EQ(settings, expected) << "value " << value;
        }
    }
}

TEST(PrompterSettingsClamp, CountdownAndPort) {
    struct Case {
        std::int64_t countdown;
        std::int64_t clampedCountdown;
        std::int64_t port;
        std::int64_t clampedPort;
    };
    // The countdown is not moved to the nearest bound: 0, 3 and 5 are kept, and the other values
    // tried, even 4 and 10, become 3. The port is clamped in the usual way to 1024 through 65535,
    // so 1023 gives 1024 and 65536 gives 65535.
    const std::vector<Case> cases = {
        {0, 0, 80, 1024},     {3, 3, 70000, 65535}, {5, 5, 1024, 1024},    {1, 3, 65535, 65535},
        {4, 3, 48621, 48621}, {10, 3, 1023, 1024},  {-3, 3, 65536, 65535}, {-5, 3, -1, 1024},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.countdown) + " / " + std::to_string(c.port));
        PrompterSettings settings;
        settings.countdownSeconds = c.countdown;
        settings.mcpHTTPPort = c.port;
        settings.clamp();
        EXPECT_EQ(settings.countdownSeconds, c.clampedCountdown);
        EXPECT_EQ(settings.mcpHTTPPort, c.clampedPort);
    }
}

TEST(PrompterSettingsClamp, LeavesUnrangedFieldsAlone) {
    PrompterSettings settings;
    settings.fontStyle = PrompterFontStyle::serif;
    settings.speechEngine = SpeechEngineKind::moonshineTinyStreaming;
    // Clamping does not look at whether a microphone or locale exists; "mic" and "xx" stay as
    // written.
    settings.preferredMicrophoneID = "mic";
    settings.preferredLocaleIdentifier = "xx";
    settings.hoverToPause = false;
    settings.mirrorHorizontally = true;
    settings.preferredDisplayMode = DisplayTargetMode::followActiveScreen;
    settings.mcpHTTPEnabled = false;
    settings.iCloudSyncEnabled = false;
    const PrompterSettings before = settings;
    settings.clamp();
    EXPECT_EQ(settings, before);
}

} // namespace
} // namespace morvane
