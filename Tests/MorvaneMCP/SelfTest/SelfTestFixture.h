#pragma once

#include "MorvaneCore/Models/ScriptDocument.h"
#include "MorvaneCore/Platform/FileSystem.h"
#include "MorvaneCore/Platform/UUID.h"
#include "MorvaneCore/Storage/PersistedLibrary.h"
#include "MorvaneCore/Storage/ScriptLibraryRepository.h"
#include "MorvaneMCP/SelfTest/MCPSelfTestResult.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <gtest/gtest.h>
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

// What a check of the real server on the library of writeSelfTestLibrary gives, and that the
// check left neither journal nor snapshots in the library.
inline void expectRealServerPassed(const MCPSelfTestResult& result, MCPTransportKind transport,
                                   const std::string& prefix, const std::filesystem::path& library) {
    EXPECT_EQ(result.transport, transport);
    EXPECT_TRUE(result.passed) << result.message;
    EXPECT_EQ(result.serverVersion, "1.2.0");
    EXPECT_EQ(result.toolCount, 17);
    // Two of the four titles hold U+2028 and U+0085, raw inside the list_scripts reply.
    EXPECT_EQ(result.scriptCount, 4);
    EXPECT_GE(result.latencyMs, 1);
    EXPECT_EQ(result.message, okMessage(prefix, result));
    const std::vector<std::string> after = entries(library);
    EXPECT_EQ(std::count(after.begin(), after.end(), "mcp-activity.json"), 0)
        << ::testing::PrintToString(after);
    EXPECT_EQ(std::count(after.begin(), after.end(), "mcp-snapshots.json"), 0)
        << ::testing::PrintToString(after);
}

} // namespace testing
} // namespace morvane
