#pragma once

#include "MorvaneCore/JSON/JSONValue.h"
#include "MorvaneCore/Notifications/RecordingNotificationCenter.h"
#include "MorvaneCore/Platform/Clock.h"
#include "MorvaneCore/Platform/UUID.h"
#include "MorvaneCore/Storage/PersistedLibrary.h"
#include "MorvaneMCP/Handler/MorvaneMCPHandler.h"
#include "Support/TemporaryDirectory.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <gtest/gtest.h>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace morvane {

inline void PrintTo(const JSONValue& value, std::ostream* out) {
    *out << value.serialized();
}

namespace testing {

// A handler on a library directory of its own, with helpers to store a library and to call
// tools and resources through handleRawJSON, as a client would.
class ReadToolsFixture : public ::testing::Test {
protected:
    using TimePoint = std::chrono::system_clock::time_point;

    // A fixed id per small number: "00000000-0000-4000-8000-0000000000NN".
    static UUID id(int number) {
        char text[37];
        std::snprintf(text, sizeof text, "00000000-0000-4000-8000-%012d", number);
        return *UUID::fromString(text);
    }
    static TimePoint at(std::int64_t seconds) {
        return TimePoint(std::chrono::seconds(1'700'000'000 + seconds));
    }

    static ScriptDocument script(int number, std::string title, std::string body, std::int64_t updated = 0) {
        return ScriptDocument(id(number), std::move(title), std::move(body), std::nullopt, false, at(0),
                              at(updated), std::nullopt, 145);
    }
    static ScriptFolder folder(int number, std::string name, std::int64_t sortOrder = 0) {
        return ScriptFolder(id(number), std::move(name), "mic", "#0EA5E9", sortOrder, at(0));
    }

    // A copy of the member, absent when there is none.
    static std::optional<JSONValue> member(const JSONValue& value, std::string_view key) {
        const JSONValue* found = value.member(key);
        return found != nullptr ? std::optional<JSONValue>(*found) : std::nullopt;
    }

    void save(const PersistedLibrary& library) { handler.repository().save(library); }

    // The whole reply of one request, parsed.
    JSONValue request(std::string_view method, std::string_view params) {
        std::string raw = R"({"jsonrpc":"2.0","id":7,"method":")" + std::string(method) + "\"";
        if (!params.empty()) {
            raw += R"(,"params":)" + std::string(params);
        }
        raw += "}";
        std::optional<std::string> reply = handler.handleRawJSON(raw, context);
        EXPECT_TRUE(reply.has_value()) << raw;
        return reply ? JSONValue::parse(*reply) : JSONValue();
    }

    // The "result" of a tools/call of `tool` with `arguments` (a JSON text).
    JSONValue callResult(std::string_view tool, std::string_view arguments = "{}") {
        JSONValue reply = request("tools/call", R"({"name":")" + std::string(tool) + R"(","arguments":)" +
                                                    std::string(arguments) + "}");
        const JSONValue* result = reply.member("result");
        EXPECT_NE(result, nullptr) << reply.serialized();
        return result != nullptr ? *result : JSONValue();
    }

    // The structured content of a call that must succeed; also checks the envelope: one text item
    // holding the pretty form of the structured content, and "isError" false.
    JSONValue call(std::string_view tool, std::string_view arguments = "{}") {
        JSONValue result = callResult(tool, arguments);
        EXPECT_EQ(member(result, "isError"), JSONValue(false))
            << tool << " " << arguments << ": " << result.serialized();
        const JSONValue* structured = result.member("structuredContent");
        if (structured == nullptr) {
            ADD_FAILURE() << "no structuredContent: " << result.serialized();
            return JSONValue();
        }
        EXPECT_EQ(member(result, "content"),
                  JSONValue::array(
                      {JSONValue::object({{"type", "text"}, {"text", structured->prettyJSONString()}})}));
        return *structured;
    }

    // The message of a call that must fail as a tool error; also checks the envelope.
    std::string callError(std::string_view tool, std::string_view arguments = "{}") {
        JSONValue result = callResult(tool, arguments);
        EXPECT_EQ(member(result, "isError"), JSONValue(true)) << result.serialized();
        EXPECT_EQ(result.member("structuredContent"), nullptr) << result.serialized();
        const JSONValue* content = result.member("content");
        if (content == nullptr || content->arrayValue() == nullptr || content->arrayValue()->size() != 1) {
            ADD_FAILURE() << "content is not one item: " << result.serialized();
            return {};
        }
        const JSONValue& item = content->arrayValue()->front();
        EXPECT_EQ(member(item, "type"), JSONValue("text"));
        const JSONValue* text = item.member("text");
        return text != nullptr && text->stringValue() != nullptr ? *text->stringValue() : std::string();
    }

    // The ids of a result's "scripts" array, in order.
    static std::vector<std::string> scriptIDs(const JSONValue& result) {
        std::vector<std::string> ids;
        if (const JSONValue* scripts = result.member("scripts");
            scripts != nullptr && scripts->arrayValue()) {
            for (const JSONValue& entry : *scripts->arrayValue()) {
                ids.push_back(*entry.member("id")->stringValue());
            }
        }
        return ids;
    }
    static std::string idText(int number) { return id(number).uuidString(); }

    TemporaryDirectory directory;
    RecordingNotificationCenter center;
    ManualClock clock{at(10'000)};
    MorvaneMCPHandler handler{directory.path(), true, center, clock};
    MCPClientContext context{"Claude", std::nullopt, MCPTransportKind::stdio};
};

} // namespace testing
} // namespace morvane
