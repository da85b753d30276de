#pragma once

#include <optional>
#include <span>
#include <string_view>

namespace morvane {

// The speech recognizer that voice-follow listens with.
enum class SpeechEngineKind {
    appleSpeechAnalyzer,
    appleDictationContext,
    moonshineTinyStreaming,
    moonshineSmallStreaming,
    parakeetRealtimeEOU,
    simulatedDemo,
};

// The case name, as stored and exchanged; also the case's `id`.
std::string_view rawValue(SpeechEngineKind kind) noexcept;
std::string_view id(SpeechEngineKind kind) noexcept;
std::string_view displayName(SpeechEngineKind kind) noexcept;
std::string_view subtitle(SpeechEngineKind kind) noexcept;
std::string_view badgeText(SpeechEngineKind kind) noexcept;
// True for the engines whose model is downloaded on demand.
bool isDownloadableModel(SpeechEngineKind kind) noexcept;
// Every case, in declaration order.
std::span<const SpeechEngineKind> speechEngineKindAllCases() noexcept;
// moonshineTinyStreaming, moonshineSmallStreaming, parakeetRealtimeEOU.
std::span<const SpeechEngineKind> speechEngineKindDownloadableModels() noexcept;
// Exactly one of the case names, compared case-sensitively; anything else is absent.
std::optional<SpeechEngineKind> speechEngineKindFromRawValue(std::string_view rawValue) noexcept;

} // namespace morvane
