/*
 * Describes the speech engines through one constant table of texts, with a row for each
 * enumerator. The text getters index that table by the enumerator's value, while parsing searches
 * the case list and compares the raw values from the same table, so both directions agree. A
 * separate list names the engines that need a download. Adding an engine means updating the
 * enumeration, the case list and the table in the same order.
 */
#include "MorvaneCore/Models/SpeechEngineKind.h"

#include "MorvaneCore/Models/detail/EnumerationCases.h"

#include <array>
#include <cstddef>

namespace morvane {

namespace {

struct Texts {
    std::string_view rawValue;
    std::string_view displayName;
    std::string_view subtitle;
    std::string_view badgeText;
};

// Its size also fixes the number of table rows. A surplus row fails to compile, but a forgotten
// one compiles and leaves empty texts.
constexpr std::array<SpeechEngineKind, 6> allCases{
    SpeechEngineKind::appleSpeechAnalyzer,    SpeechEngineKind::appleDictationContext,
    SpeechEngineKind::moonshineTinyStreaming, SpeechEngineKind::moonshineSmallStreaming,
    SpeechEngineKind::parakeetRealtimeEOU,    SpeechEngineKind::simulatedDemo,
};

constexpr std::array<SpeechEngineKind, 3> downloadableModels{
    SpeechEngineKind::moonshineTinyStreaming,
    SpeechEngineKind::moonshineSmallStreaming,
    SpeechEngineKind::parakeetRealtimeEOU,
};

// Indexed by the enumerator's value. "\u00B7" is the middle dot, "\u2013" the en dash.
constexpr std::array<Texts, allCases.size()> texts{{
    {"appleSpeechAnalyzer", "Apple On-Device Speech",
     "Built-in Neural Engine \u00B7 ~125\u2013200ms \u00B7 0 MB download", "Built-in \u00B7 ANE"},
    {"appleDictationContext", "Apple On-Device (Script Bias)",
     "Built-in \u00B7 Biases vocabulary toward script terms", "Built-in \u00B7 Bias"},
    {"moonshineTinyStreaming", "Moonshine v2 Tiny (34M)",
     "~35 MB download \u00B7 ~100ms CPU streaming \u00B7 Script bias", "~35 MB \u00B7 CPU"},
    {"moonshineSmallStreaming", "Moonshine v2 Small (123M)",
     "~100 MB download \u00B7 ~125ms CPU streaming \u00B7 Higher accuracy", "~100 MB \u00B7 CPU"},
    {"parakeetRealtimeEOU", "Parakeet Realtime EOU (120M)",
     "~200 MB download \u00B7 160ms CoreML Neural Engine", "~200 MB \u00B7 ANE"},
    {"simulatedDemo", "Live Rehearsal Simulator", "Simulates natural variable-speed speech without a mic",
     "Simulator"},
}};

const Texts& textsOf(SpeechEngineKind kind) noexcept {
    // No bounds check: the kind must be a declared enumerator. For example, parakeetRealtimeEOU
    // has the value 4 and selects the fifth row.
    return texts[static_cast<std::size_t>(kind)];
}

} // namespace

std::string_view rawValue(SpeechEngineKind kind) noexcept {
    return textsOf(kind).rawValue;
}
std::string_view id(SpeechEngineKind kind) noexcept {
    return textsOf(kind).rawValue;
}
std::string_view displayName(SpeechEngineKind kind) noexcept {
    return textsOf(kind).displayName;
}
std::string_view subtitle(SpeechEngineKind kind) noexcept {
    return textsOf(kind).subtitle;
}
std::string_view badgeText(SpeechEngineKind kind) noexcept {
    return textsOf(kind).badgeText;
}

bool isDownloadableModel(SpeechEngineKind kind) noexcept {
    for (SpeechEngineKind model : downloadableModels) {
        if (model == kind) {
            return true;
        }
    }
    return false;
}

std::span<const SpeechEngineKind> speechEngineKindAllCases() noexcept {
    // The span views a constant with static storage, so it stays valid for the whole program and
    // callers need not copy it.
    return allCases;
}
std::span<const SpeechEngineKind> speechEngineKindDownloadableModels() noexcept {
    return downloadableModels;
}

std::optional<SpeechEngineKind> speechEngineKindFromRawValue(std::string_view raw) noexcept {
    // A linear scan over six cases; "simulatedDemo" matches the last one, while "SimulatedDemo"
    // matches none.
    return EnumerationCases::fromRawValue(allCases, raw);
}

} // namespace morvane
