/*
 * Converts the settings record to and from a JSON object and forces its numbers into their allowed
 * ranges. Decoding starts from a record of defaults and changes a field only where the object
 * holds a value, through one reader whose overload is picked by the field's type. Encoding writes
 * the same key strings back, with enumerations as their case names. Decoding and clamping are
 * separate steps, so a caller that needs values in range calls clamp() after fromJSON().
 */
#include "MorvaneCore/Models/PrompterSettings.h"

#include "MorvaneCore/JSON/JSONDecoding.h"

#include <string_view>
#include <unicode/locid.h>
#include <utility>

namespace morvane {

namespace {

// The identifier of the current locale ("en_US"), as ICU's default locale names it.
std::string currentLocaleIdentifier() {
    // ICU returns a pointer into the locale object; the conversion to std::string copies the
    // characters, so the result does not depend on that object.
    return icu::Locale::getDefault().getName();
}

// Both bounds are allowed values. With bounds 15 and 40, 12 becomes 15, 50 becomes 40 and 22
// stays.
void clampToRange(double& value, double lower, double upper) noexcept {
    if (value < lower) {
        value = lower;
    }
    if (value > upper) {
        value = upper;
    }
}

// Each reader leaves `field` at its default when the key is absent or null.
class SettingsReader {
public:
    explicit SettingsReader(const JSONValue::Object& object) noexcept : object_(object) {}

    void read(std::string_view key, double& field) const {
        if (auto value = JSONDecoding::optionalNumber(object_, key)) {
            field = *value;
        }
    }
    void read(std::string_view key, std::int64_t& field) const {
        if (auto value = JSONDecoding::optionalInteger(object_, key)) {
            field = *value;
        }
    }
    void read(std::string_view key, bool& field) const {
        if (auto value = JSONDecoding::optionalBool(object_, key)) {
            field = *value;
        }
    }
    void read(std::string_view key, std::string& field) const {
        if (auto value = JSONDecoding::optionalString(object_, key)) {
            field = std::move(*value);
        }
    }
    // Assigns without a test, unlike the other overloads: an absent key gives an empty optional,
    // which is also the default of the one field read this way.
    void read(std::string_view key, std::optional<std::string>& field) const {
        field = JSONDecoding::optionalString(object_, key);
    }
    // An enumeration stored as its case name; a string that names no case fails.
    template <typename Enumeration>
    void read(std::string_view key, Enumeration& field,
              std::optional<Enumeration> (*fromRawValue)(std::string_view) noexcept) const {
        // A null pointer here means absent or null, which keeps the default; a value of another
        // JSON type goes on to fail in the string conversion below.
        const JSONValue* member = JSONDecoding::optionalMember(object_, key);
        if (!member) {
            return;
        }
        const std::string& raw = JSONDecoding::string(*member, key);
        std::optional<Enumeration> value = fromRawValue(raw);
        if (!value) {
            // A font style stored as "Serif" gives: Key "fontStyle": unknown case "Serif". The
            // field is assigned only after this check, so a failed read leaves it unchanged.
            std::string message = "Key \"";
            message.append(key).append("\": unknown case \"").append(raw).append("\"");
            throw JSONDecodingError(message);
        }
        field = *value;
    }

private:
    // Held by reference, so the JSON object must outlive the reader.
    const JSONValue::Object& object_;
};

} // namespace

// The other fields come from their member initialisers. The locale is looked up at each
// construction, so two default records can differ if ICU's default changes in between.
PrompterSettings::PrompterSettings() : preferredLocaleIdentifier(currentLocaleIdentifier()) {}

void PrompterSettings::clamp() noexcept {
    clampToRange(overlayWidth, 300, 640);
    clampToRange(viewportHeight, 116, 380);
    clampToRange(focusLineRatio, 0.18, 0.45);
    clampToRange(horizontalPadding, 16, 40);
    clampToRange(fontSize, 15, 40);
    clampToRange(lineHeightMultiplier, 1.2, 1.65);
    clampToRange(classicWPM, 75, 240);
    clampToRange(voiceLeadWords, 0, 2);
    clampToRange(detachedOpacity, 0.55, 1.0);
    // Not a nearest-value rule: 4 becomes 3, but so does 10. Zero is a permitted choice and is
    // kept.
    if (countdownSeconds != 0 && countdownSeconds != 3 && countdownSeconds != 5) {
        countdownSeconds = 3;
    }
    // Written out because clampToRange takes doubles and the port is an integer: 80 becomes 1024
    // and 70000 becomes 65535.
    if (mcpHTTPPort < 1024) {
        mcpHTTPPort = 1024;
    }
    if (mcpHTTPPort > 65535) {
        mcpHTTPPort = 65535;
    }
}

// Keys that are not read below are ignored. A wrong value throws at its own read, so with several
// bad keys the first in this order is the one reported, and no partial record is returned.
PrompterSettings PrompterSettings::fromJSON(const JSONValue& value) {
    const JSONValue::Object* object = value.objectValue();
    if (!object) {
        throw JSONDecodingError("Expected a settings object");
    }
    // Supplies the value of every key the object lacks. A missing locale key therefore yields the
    // locale of the process that decodes, not of the one that wrote the object.
    PrompterSettings settings;
    const SettingsReader reader(*object);
    reader.read("overlayWidth", settings.overlayWidth);
    reader.read("viewportHeight", settings.viewportHeight);
    reader.read("focusLineRatio", settings.focusLineRatio);
    reader.read("horizontalPadding", settings.horizontalPadding);
    reader.read("fontSize", settings.fontSize);
    reader.read("lineHeightMultiplier", settings.lineHeightMultiplier);
    reader.read("fontStyle", settings.fontStyle, prompterFontStyleFromRawValue);
    reader.read("textColorPreset", settings.textColorPreset, prompterTextColorFromRawValue);
    reader.read("pacingMode", settings.pacingMode, pacingModeFromRawValue);
    reader.read("speechEngine", settings.speechEngine, speechEngineKindFromRawValue);
    reader.read("classicWPM", settings.classicWPM);
    reader.read("voiceLeadWords", settings.voiceLeadWords);
    reader.read("preferredMicrophoneID", settings.preferredMicrophoneID);
    reader.read("preferredLocaleIdentifier", settings.preferredLocaleIdentifier);
    reader.read("countdownSeconds", settings.countdownSeconds);
    reader.read("hoverToPause", settings.hoverToPause);
    reader.read("showMatchedWordHighlight", settings.showMatchedWordHighlight);
    reader.read("dimSpokenText", settings.dimSpokenText);
    reader.read("privacyModeEnabled", settings.privacyModeEnabled);
    reader.read("hideWorkspaceOnPrompt", settings.hideWorkspaceOnPrompt);
    reader.read("detachedOpacity", settings.detachedOpacity);
    reader.read("mirrorHorizontally", settings.mirrorHorizontally);
    reader.read("isDetachedFloating", settings.isDetachedFloating);
    reader.read("preferredDisplayMode", settings.preferredDisplayMode, displayTargetModeFromRawValue);
    reader.read("mcpHTTPEnabled", settings.mcpHTTPEnabled);
    reader.read("mcpHTTPPort", settings.mcpHTTPPort);
    reader.read("hasDismissedMCPPrompt", settings.hasDismissedMCPPrompt);
    reader.read("wifiSyncEnabled", settings.wifiSyncEnabled);
    reader.read("iCloudSyncEnabled", settings.iCloudSyncEnabled);
    return settings;
}

JSONValue PrompterSettings::toJSON() const {
    // Wraps a case name, which rawValue returns as a std::string_view, as a JSON value.
    auto text = [](std::string_view raw) { return JSONValue(raw); };
    // Each key must be spelled as in fromJSON; a mismatch would raise no error, and the field
    // would silently return to its default on the next read.
    JSONValue::Object object{
        {"overlayWidth", overlayWidth},
        {"viewportHeight", viewportHeight},
        {"focusLineRatio", focusLineRatio},
        {"horizontalPadding", horizontalPadding},
        {"fontSize", fontSize},
        {"lineHeightMultiplier", lineHeightMultiplier},
        {"fontStyle", text(rawValue(fontStyle))},
        {"textColorPreset", text(rawValue(textColorPreset))},
        {"pacingMode", text(rawValue(pacingMode))},
        {"speechEngine", text(rawValue(speechEngine))},
        {"classicWPM", classicWPM},
        {"voiceLeadWords", voiceLeadWords},
        {"preferredLocaleIdentifier", preferredLocaleIdentifier},
        {"countdownSeconds", static_cast<long long>(countdownSeconds)},
        {"hoverToPause", hoverToPause},
        {"showMatchedWordHighlight", showMatchedWordHighlight},
        {"dimSpokenText", dimSpokenText},
        {"privacyModeEnabled", privacyModeEnabled},
        {"hideWorkspaceOnPrompt", hideWorkspaceOnPrompt},
        {"detachedOpacity", detachedOpacity},
        {"mirrorHorizontally", mirrorHorizontally},
        {"isDetachedFloating", isDetachedFloating},
        {"preferredDisplayMode", text(rawValue(preferredDisplayMode))},
        {"mcpHTTPEnabled", mcpHTTPEnabled},
        {"mcpHTTPPort", static_cast<long long>(mcpHTTPPort)},
        {"hasDismissedMCPPrompt", hasDismissedMCPPrompt},
        {"wifiSyncEnabled", wifiSyncEnabled},
        {"iCloudSyncEnabled", iCloudSyncEnabled},
    };
    // An unset microphone is left out rather than written as null; fromJSON reads the missing key
    // back as an empty optional.
    if (preferredMicrophoneID) {
        object.emplace("preferredMicrophoneID", *preferredMicrophoneID);
    }
    return JSONValue(std::move(object));
}

} // namespace morvane
