// The request handler answers any message without failing, every reply is one JSON text, and no
// tool call ever leaves a library file that does not read. The library is seeded with folders and
// scripts of fixed ids (the seed corpus names them) and seeded again every few hundred inputs, so
// that it stays small. The first byte chooses how the rest is used: even, as a raw message; odd,
// as the arguments of a tools/call of the tool the second byte chooses (a JSON text, or else a
// text put under every argument name the tools read).
#include "FuzzSupport.h"
#include "MorvaneCore/JSON/JSONValue.h"
#include "MorvaneCore/Notifications/NotificationCenter.h"
#include "MorvaneCore/Notifications/RecordingNotificationCenter.h"
#include "MorvaneCore/Platform/FileSystem.h"
#include "MorvaneCore/Platform/UUID.h"
#include "MorvaneMCP/Handler/MorvaneMCPHandler.h"
#include "MorvaneMCP/Handler/ToolCatalogue.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

namespace {

using namespace morvane;

constexpr int reseedEvery = 256;

UUID fixedID(int number) {
    char text[37];
    std::snprintf(text, sizeof text, "00000000-0000-4000-8000-%012d", number);
    return *UUID::fromString(text);
}

PersistedLibrary seedLibrary() {
    const auto at = std::chrono::system_clock::time_point(std::chrono::seconds(1'700'000'000));
    PersistedLibrary library;
    library.folders.emplace_back(fixedID(10), "Talks", "mic", "#0EA5E9", 0, at);
    library.folders.emplace_back(fixedID(11), "Drafts", "doc", "#D97706", 1, at);
    library.scripts.emplace_back(fixedID(1), "Launch",
                                 "# Intro\nHello **world** [pause] and welcome.\n# Outro\nBye.", fixedID(10),
                                 true, at, at, std::nullopt, 150);
    library.scripts.emplace_back(fixedID(2), "", "Untitled body (smile) with words.", std::nullopt, false, at,
                                 at, std::nullopt, 145);
    library.scripts.emplace_back(fixedID(3), "Binned", "Old text.", fixedID(11), false, at, at, at, 120);
    return library;
}

// The fuzzer's library lives in a scratch directory that no crash needs to find intact: its
// writes skip fsync, which would otherwise take most of every changing call.
class UnsyncedOperations final : public FileSystem::Operations {
public:
    int fsync(int) noexcept override { return 0; }
};

struct Session {
    UnsyncedOperations operations;
    FileSystem::ScopedOperations unsynced{operations};
    std::filesystem::path directory;
    RecordingNotificationCenter center;
    std::unique_ptr<MorvaneMCPHandler> handler;
    MCPClientContext context{"Fuzz Client", std::nullopt, MCPTransportKind::stdio};
    int runs = 0;
    std::vector<std::string> toolNames;
};

Session& session() {
    static Session* current = [] {
        auto* created = new Session;
        created->directory = fuzz::scratchDirectory("HandlerFuzzer");
        created->handler = std::make_unique<MorvaneMCPHandler>(created->directory, false, created->center);
        for (const JSONValue& tool : ToolCatalogue::toolDefinitions()) {
            created->toolNames.push_back(*tool.member("name")->stringValue());
        }
        return created;
    }();
    return *current;
}

std::optional<std::string> toolCall(const Session& state, std::uint8_t choice, std::string_view rest) {
    JSONValue arguments;
    try {
        arguments = JSONValue::parse(rest);
    } catch (const JSONError&) {
        JSONValue::Object object;
        for (const char* name :
             {"script_id", "id", "title", "body", "text", "query", "folder_id", "folder_name", "name",
              "new_name", "section_title", "new_content", "find", "replace", "mode"}) {
            object.emplace(name, std::string(rest));
        }
        arguments = JSONValue(std::move(object));
    }
    JSONValue request = JSONValue::object({
        {"jsonrpc", "2.0"},
        {"id", 1},
        {"method", "tools/call"},
        {"params", JSONValue::object({{"name", state.toolNames[choice % state.toolNames.size()]},
                                      {"arguments", std::move(arguments)}})},
    });
    try {
        return request.serialized();
    } catch (const JSONError&) {
        return std::nullopt; // text that the writer refuses
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Session& state = session();
    if (state.runs++ % reseedEvery == 0) {
        state.handler->repository().save(seedLibrary());
        state.center.clear();
    }
    if (size < 2) {
        return 0;
    }
    const std::string_view rest(reinterpret_cast<const char*>(data) + 2, size - 2);
    std::optional<std::string> message;
    if ((data[0] & 1) == 0) {
        message = std::string(rest);
    } else {
        message = toolCall(state, data[1], rest);
    }
    if (!message) {
        return 0;
    }
    const std::optional<std::string> reply = state.handler->handleRawJSON(*message, state.context);
    if (reply) {
        try {
            (void)JSONValue::parse(*reply);
        } catch (const JSONError& error) {
            fuzz::fail("HandlerFuzzer", "a reply is no JSON text", *reply + "\n" + error.what());
        }
    }
    try {
        (void)state.handler->repository().loadExisting();
    } catch (const std::exception& error) {
        fuzz::fail("HandlerFuzzer", "the library no longer reads after a request",
                   *message + "\n" + error.what());
    }
    return 0;
}
