#pragma once

#include "MorvaneCore/Models/ScriptDocument.h"
#include "MorvaneCore/Platform/FileSystem.h"
#include "MorvaneCore/Platform/UUID.h"
#include "MorvaneCore/Storage/PersistedLibrary.h"
#include "MorvaneCore/Storage/ScriptLibraryRepository.h"
#include "MorvaneMCP/Integration/MCPSelfTestResult.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace morvane {

inline void PrintTo(const MCPSelfTestResult& result, std::ostream* out) {
    *out << "{passed " << result.passed << ", version " << result.serverVersion.value_or("(none)")
         << ", tools " << result.toolCount << ", scripts " << result.scriptCount << ", latency "
         << result.latencyMs << ", \"" << result.message << "\"}";
}

namespace testing {

// A library of four active scripts and one in Recently Deleted. Two titles hold line breaks
// other than a line feed (U+2028, U+0085), which the server writes raw inside its replies.
inline void writeSelfTestLibrary(const std::filesystem::path& directory) {
    const auto at = std::chrono::system_clock::time_point(std::chrono::seconds(1'700'000'000));
    PersistedLibrary library;
    const char* titles[] = {"Keynote", "Line\u2028Separator", "Next\u0085Line", "Weekly update"};
    for (const char* title : titles) {
        library.scripts.emplace_back(UUID::random(), title, "# Opening\nHello everyone.", std::nullopt, false,
                                     at, at, std::nullopt, 145);
    }
    library.scripts.emplace_back(UUID::random(), "Deleted draft", "Gone for now.", std::nullopt, false, at,
                                 at, at, 145);
    ScriptLibraryRepository(directory).save(library);
}

// The names in a directory, sorted.
inline std::vector<std::string> entries(const std::filesystem::path& directory) {
    std::vector<std::string> names = FileSystem::listDirectory(directory);
    std::sort(names.begin(), names.end());
    return names;
}

// The message of a passed check: "<prefix> handshake OK · <tools> tools · <scripts> scripts ·
// <latency> ms", with the result's own latency.
inline std::string okMessage(const std::string& prefix, const MCPSelfTestResult& result) {
    return prefix + " handshake OK \u00B7 " + std::to_string(result.toolCount) + " tools \u00B7 " +
           std::to_string(result.scriptCount) + " scripts \u00B7 " + std::to_string(result.latencyMs) + " ms";
}

} // namespace testing
} // namespace morvane
