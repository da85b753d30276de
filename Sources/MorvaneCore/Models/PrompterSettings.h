#pragma once

#include "MorvaneCore/JSON/JSONValue.h"
#include "MorvaneCore/Models/DisplayTargetMode.h"
#include "MorvaneCore/Models/PacingMode.h"
#include "MorvaneCore/Models/PrompterFontStyle.h"
#include "MorvaneCore/Models/PrompterTextColor.h"
#include "MorvaneCore/Models/SpeechEngineKind.h"

#include <cstdint>
#include <optional>
#include <string>

namespace morvane {

// Every user setting of the teleprompter application; the "settings" object of the library file.
// The server never acts on a setting, it only carries the record through its writes, in range.
struct PrompterSettings {
    double overlayWidth = 420;
    double viewportHeight = 188;
    double focusLineRatio = 0.28;
    double horizontalPadding = 24;
    double fontSize = 22;
    double lineHeightMultiplier = 1.38;
    PrompterFontStyle fontStyle = PrompterFontStyle::rounded;
    PrompterTextColor textColorPreset = PrompterTextColor::crispWhite;
    PacingMode pacingMode = PacingMode::voiceFollow;
    SpeechEngineKind speechEngine = SpeechEngineKind::appleSpeechAnalyzer;
    double classicWPM = 145;
    double voiceLeadWords = 0.6;
    std::optional<std::string> preferredMicrophoneID;
    std::string preferredLocaleIdentifier; // the current locale's identifier by default
    std::int64_t countdownSeconds = 3;
    bool hoverToPause = true;
    bool showMatchedWordHighlight = true;
    bool dimSpokenText = true;
    bool privacyModeEnabled = true;
    bool hideWorkspaceOnPrompt = false;
    double detachedOpacity = 0.94;
    bool mirrorHorizontally = false;
    bool isDetachedFloating = false;
    DisplayTargetMode preferredDisplayMode = DisplayTargetMode::builtInNotchDisplay;
    bool mcpHTTPEnabled = true;
    std::int64_t mcpHTTPPort = 48621;
    bool hasDismissedMCPPrompt = false;
    bool wifiSyncEnabled = false;
    bool iCloudSyncEnabled = true;

    // Every field at its default; the locale identifier is read from the platform now.
    PrompterSettings();

    // Brings every ranged field into range in place: the geometry, pace, lead and opacity
    // doubles to their bounds, a countdown other than 0, 3 or 5 to 3, the port to 1024...65535.
    void clamp() noexcept;

    // Tolerant of missing keys: an absent or null key takes its default. Strict on what is
    // present: a wrong JSON type, a fractional integer or an unknown enumeration case throws
    // JSONDecodingError naming the key. Does not clamp.
    static PrompterSettings fromJSON(const JSONValue& value);
    // All 29 keys; "preferredMicrophoneID" only when present.
    JSONValue toJSON() const;

    friend bool operator==(const PrompterSettings&, const PrompterSettings&) = default;
};

} // namespace morvane
