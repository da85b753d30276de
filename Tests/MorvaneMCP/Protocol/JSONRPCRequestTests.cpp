/*
 * Checks how JSON-RPC request envelopes are read, refused and written. Text goes through
 * JSONValue::parse and then JSONRPCRequest::fromJSON, while toJSON and serialized take the
 * opposite way. An absent id is what makes a request a notification, and the last test reads back
 * its own output to show that the two directions agree.
 */
#include "MorvaneMCP/Protocol/JSONRPCRequest.h"

#include <gtest/gtest.h>

namespace morvane {
namespace {

TEST(JSONRPCRequestTests, ReadsEnvelopeMembers) {
    struct Case {
        const char* name;
        const char* json;
        std::optional<JSONRPCID> id;
        const char* method;
        std::optional<JSONValue> params;
    };
    // A null id or null params reads the same as a missing one. The "1.0" row shows that jsonrpc
    // has to be a string but that its text is not compared with "2.0".
    const Case cases[] = {
        {"request", R"({"jsonrpc":"2.0","id":7,"method":"ping"})", JSONRPCID(7), "ping", std::nullopt},
        {"text id", R"({"jsonrpc":"2.0","id":"7","method":"ping"})", JSONRPCID("7"), "ping", std::nullopt},
        {"null id is a notification", R"({"jsonrpc":"2.0","id":null,"method":"ping"})", std::nullopt, "ping",
         std::nullopt},
        {"null params are absent", R"({"jsonrpc":"2.0","id":1,"method":"m","params":null})", JSONRPCID(1),
         "m", std::nullopt},
        {"params of any kind", R"({"jsonrpc":"2.0","id":1,"method":"m","params":[1,"a"]})", JSONRPCID(1), "m",
         JSONValue::array({1, "a"})},
        {"other version text", R"({"jsonrpc":"1.0","id":1,"method":"m"})", JSONRPCID(1), "m", std::nullopt},
        {"unknown members ignored", R"({"jsonrpc":"2.0","id":1,"method":"m","extra":{"x":1}})", JSONRPCID(1),
         "m", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both ways of passing the value, as an lvalue and as an rvalue, must give the same
        // request. The text is parsed again in each round because a moved-from value cannot be
        // reused.
        for (bool moved : {false, true}) {
            JSONValue value = JSONValue::parse(c.json);
            JSONRPCRequest request =
                moved ? JSONRPCRequest::fromJSON(std::move(value)) : JSONRPCRequest::fromJSON(value);
            EXPECT_EQ(request.id, c.id);
            EXPECT_EQ(request.isNotification(), !c.id.has_value());
            EXPECT_EQ(request.method, c.method);
            EXPECT_EQ(request.params, c.params);
        }
    }
}

TEST(JSONRPCRequestTests, RejectsWhatIsNotARequest) {
    struct Case {
        const char* name;
        const char* json;
        const char* message;
    };
    // The array row holds a valid request inside a list, so a batch is refused here and has to be
    // split up before this call.
    const Case cases[] = {
        {"no method", R"({"jsonrpc":"2.0","id":1})", "missing member \"method\""},
        {"method not text", R"({"jsonrpc":"2.0","id":1,"method":5})", "member \"method\" is not a string"},
        {"no jsonrpc", R"({"id":1,"method":"ping"})", "missing member \"jsonrpc\""},
        {"numeric jsonrpc", R"({"jsonrpc":2,"id":1,"method":"ping"})", "member \"jsonrpc\" is not a string"},
        {"null jsonrpc", R"({"jsonrpc":null,"id":1,"method":"ping"})", "member \"jsonrpc\" is not a string"},
        {"fractional id", R"({"jsonrpc":"2.0","id":1.5,"method":"ping"})",
         "JSON-RPC id must be int or string"},
        {"boolean id", R"({"jsonrpc":"2.0","id":true,"method":"ping"})", "JSON-RPC id must be int or string"},
        {"array", R"([{"jsonrpc":"2.0","id":1,"method":"ping"}])", "a JSON-RPC request must be an object"},
        {"text", R"("ping")", "a JSON-RPC request must be an object"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            // Each text in the table is valid JSON, so the error caught here comes from fromJSON
            // and not from the parser.
            JSONRPCRequest::fromJSON(JSONValue::parse(c.json));
            ADD_FAILURE() << "read " << c.json;
        } catch (const JSONError& error) {
            EXPECT_STREQ(error.what(), c.message);
        }
    }
}

TEST(JSONRPCRequestTests, WritesOnlyPresentMembers) {
    JSONRPCRequest notification{"2.0", std::nullopt, "notifications/initialized", std::nullopt};
    // Absent members are left out altogether and not written as null.
    EXPECT_EQ(notification.toJSON().serialized(),
              R"({"jsonrpc":"2.0","method":"notifications\/initialized"})");

    JSONRPCRequest request{"2.0", JSONRPCID("x"), "tools/call",
                           JSONValue::object({{"name", "list_scripts"}})};
    const std::string text = request.toJSON().serialized();
    // Keys are written in sorted order, so "id" precedes "jsonrpc" although the version comes
    // first in the struct.
    EXPECT_EQ(text, R"({"id":"x","jsonrpc":"2.0","method":"tools\/call","params":{"name":"list_scripts"}})");
    EXPECT_EQ(JSONRPCRequest::fromJSON(JSONValue::parse(text)), request);
}

} // namespace
} // namespace morvane
