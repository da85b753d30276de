#include "MorvaneCore/Platform/ChildProcess.h"
#include "Support/PrivateSessionBus.h"
#include "Support/TemporaryDirectory.h"

#include <fstream>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

extern char** environ;

namespace morvane {
namespace {

using morvane::testing::PrivateSessionBus;
using namespace std::chrono_literals;

constexpr auto replyTimeout = 10s;

const std::string initializeLine =
    R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-06-18",)"
    R"("capabilities":{},"clientInfo":{"name":"Bus Client","version":"1.0"}}})"
    "\n";

// The test process's environment without the variables that name a session bus, plus `extra`.
std::vector<std::string> environmentWith(const std::vector<std::string>& extra) {
    std::vector<std::string> environment;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string_view variable = *entry;
        if (!variable.starts_with("DBUS_SESSION_BUS_ADDRESS=") && !variable.starts_with("XDG_RUNTIME_DIR=")) {
            environment.emplace_back(variable);
        }
    }
    environment.insert(environment.end(), extra.begin(), extra.end());
    return environment;
}

bool mapsLibsystemd(pid_t pid) {
    std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
    std::string line;
    while (std::getline(maps, line)) {
        if (line.find("/libsystemd.so") != std::string::npos) {
            return true;
        }
    }
    return false;
}

// The server finds the session bus the way every session program does, and loads the D-Bus
// library only when a post can reach a bus: a server without notifications, or without any
// bus named in its environment, never maps it.
TEST(ServerSessionBusTests, InitializeSignalsActivityOnlyOnTheSessionBusOfItsEnvironment) {
    enum class Named { byAddress, byRuntimeDirectory, nothing };
    struct Case {
        const char* name;
        Named named;
        bool notify;
        bool expectSignal;
    };
    const Case cases[] = {
        {"DBUS_SESSION_BUS_ADDRESS names the bus", Named::byAddress, true, true},
        {"the bus socket in XDG_RUNTIME_DIR", Named::byRuntimeDirectory, true, true},
        {"no bus named in the environment", Named::nothing, true, false},
        {"--no-notify with a bus named", Named::byAddress, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testing::TemporaryDirectory directory;
        // The socket sits where the runtime-directory rule looks for it, so that a server
        // guessing that location without being told would be caught too.
        PrivateSessionBus bus(directory.path() / "bus");
        ASSERT_FALSE(bus.address().empty()) << "dbus-daemon did not start";

        std::vector<std::string> extra;
        if (c.named == Named::byAddress) {
            extra.push_back("DBUS_SESSION_BUS_ADDRESS=" + bus.address());
        } else if (c.named == Named::byRuntimeDirectory) {
            extra.push_back("XDG_RUNTIME_DIR=" + directory.path().string());
        }
        const std::string storage = (directory.path() / "Library").string();
        std::vector<std::string> arguments{"--storage-dir", storage};
        if (!c.notify) {
            arguments.push_back("--no-notify");
        }
        ChildProcess::Options options;
        options.environment = environmentWith(extra);
        ChildProcess server = ChildProcess::spawn(MORVANE_MCP_BINARY, arguments, options);
        server.writeStdin(initializeLine, replyTimeout);
        const std::optional<std::string> reply = server.readLine(replyTimeout);
        ASSERT_TRUE(reply.has_value());
        EXPECT_TRUE(reply->starts_with(R"({"id":1,"jsonrpc":"2.0","result":{)")) << *reply;

        // The signal is sent before the reply is written; give the daemon time to pass it on.
        const std::vector<PrivateSessionBus::Signal>& signals =
            bus.waitForSignals(1, c.expectSignal ? 5s : 300ms);
        if (c.expectSignal) {
            ASSERT_EQ(signals.size(), 1u);
            EXPECT_EQ(signals[0].member, "mcpActivityDidChange");
            EXPECT_EQ(signals[0].object, storage);
        } else {
            EXPECT_TRUE(signals.empty());
            EXPECT_FALSE(mapsLibsystemd(server.pid()));
        }
        server.closeStdin();
        const std::optional<ChildProcess::Exit> exit = server.waitForExit(replyTimeout);
        ASSERT_TRUE(exit.has_value());
        EXPECT_EQ(exit->status, 0);
    }
}

} // namespace
} // namespace morvane
