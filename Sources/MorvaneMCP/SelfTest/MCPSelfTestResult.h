#pragma once

#include "MorvaneCore/Models/MCPTransportKind.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace morvane {

// The outcome of one self-test of the server over one transport, as the host application shows it.
struct MCPSelfTestResult {
    MCPTransportKind transport = MCPTransportKind::stdio; // which check made the result
    bool passed = false;
    std::optional<std::string> serverVersion; // the initialize reply's serverInfo.version
    std::int64_t toolCount = 0;               // tools listed by tools/list
    std::int64_t scriptCount = 0;             // the count reported by list_scripts
    std::int64_t latencyMs = 0;               // at least 1 once the server was reached; 0 when it never was
    std::string message;                      // the one line shown to the user
    std::chrono::system_clock::time_point testedAt; // when the result was made

    friend bool operator==(const MCPSelfTestResult&, const MCPSelfTestResult&) = default;
};

} // namespace morvane
