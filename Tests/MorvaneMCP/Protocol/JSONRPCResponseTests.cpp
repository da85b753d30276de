/*
 * Checks JSON-RPC responses in both directions: success and failure build them, toJSON writes them
 * with sorted keys, and fromJSON reads them back. A response carries either a result or an error
 * object. A missing id is written as null, unlike in a request, where the member is left out.
 */
#include "MorvaneMCP/Protocol/JSONRPCResponse.h"

#include <cmath>
#include <gtest/gtest.h>

namespace morvane {
namespace {

TEST(JSONRPCResponseTests, StandardCodes) {
    // These numbers are fixed by the JSON-RPC 2.0 specification and seen by clients, so they
    // cannot be renumbered.
    EXPECT_EQ(JSONRPCErrorObject::parseError, -32700);
    EXPECT_EQ(JSONRPCErrorObject::invalidRequest, -32600);
    EXPECT_EQ(JSONRPCErrorObject::methodNotFound, -32601);
    EXPECT_EQ(JSONRPCErrorObject::invalidParams, -32602);
    EXPECT_EQ(JSONRPCErrorObject::internalError, -32603);
}

TEST(JSONRPCResponseTests, WritesCompactFormsWithNullForAMissingId) {
    struct Case {
        const char* name;
        JSONRPCResponse response;
        const char* json;
    };
    // The first row gives "b" before "a" and expects them sorted. The rows without an id must also
    // read back as having none, since each text is compared with its response again after parsing.
    const Case cases[] = {
        {"success", JSONRPCResponse::success(JSONRPCID(3), JSONValue::object({{"b", 1}, {"a", "x/y"}})),
         R"({"id":3,"jsonrpc":"2.0","result":{"a":"x\/y","b":1}})"},
        {"empty result", JSONRPCResponse::success(JSONRPCID("abc"), JSONValue(JSONValue::Object{})),
         R"({"id":"abc","jsonrpc":"2.0","result":{}})"},
        {"success without id", JSONRPCResponse::success(std::nullopt, JSONValue(true)),
         R"({"id":null,"jsonrpc":"2.0","result":true})"},
        {"failure without id", JSONRPCResponse::failure(std::nullopt, JSONRPCErrorObject::parseError, "Bad"),
         R"({"error":{"code":-32700,"message":"Bad"},"id":null,"jsonrpc":"2.0"})"},
        {"failure with data",
         JSONRPCResponse::failure(JSONRPCID(9), JSONRPCErrorObject{-32602, "Missing", JSONValue::array({1})}),
         R"({"error":{"code":-32602,"data":[1],"message":"Missing"},"id":9,"jsonrpc":"2.0"})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The row is const, so this call leaves the response whole for the two checks that follow.
        EXPECT_EQ(c.response.toJSON().serialized(), c.json);
        EXPECT_EQ(JSONRPCResponse(c.response).toJSON().serialized(), c.json); // the moving form
        EXPECT_EQ(JSONRPCResponse::fromJSON(JSONValue::parse(c.json)), c.response);
    }
}

TEST(JSONRPCResponseTests, SuccessAndFailureCarryOnlyTheirPart) {
    JSONRPCResponse success = JSONRPCResponse::success(JSONRPCID(1), JSONValue(1));
    EXPECT_EQ(success.jsonrpc(), "2.0");
    EXPECT_TRUE(success.result().has_value());
    EXPECT_FALSE(success.error().has_value());

    JSONRPCResponse failure = JSONRPCResponse::failure(JSONRPCID(1), -32601, "Method not found: x");
    EXPECT_EQ(failure.jsonrpc(), "2.0");
    EXPECT_FALSE(failure.result().has_value());
    // Stops the test here if there is no error object, before it is dereferenced below.
    ASSERT_TRUE(failure.error().has_value());
    EXPECT_EQ(failure.error()->code, -32601);
    EXPECT_EQ(failure.error()->message, "Method not found: x");
    EXPECT_FALSE(failure.error()->data.has_value());
}

TEST(JSONRPCResponseTests, AResultHoldingNaNCannotBeWritten) {
    // JSON has no notation for NaN, so the write has to throw instead of giving text that no
    // reader accepts.
    JSONRPCResponse response = JSONRPCResponse::success(JSONRPCID(1), JSONValue::array({std::nan("")}));
    EXPECT_THROW(response.toJSON().serialized(), JSONError);
}

TEST(JSONRPCResponseTests, ReadingRejectsMalformedResponses) {
    // Each row breaks one rule: no jsonrpc, a numeric jsonrpc, a boolean id, an error without a
    // code, a fractional code, an error without a message, and a value that is not an object. All
    // are valid JSON, so the throw comes from fromJSON.
    const char* cases[] = {
        R"({"id":1,"result":{}})",
        R"({"jsonrpc":2,"id":1,"result":{}})",
        R"({"jsonrpc":"2.0","id":true,"result":{}})",
        R"({"jsonrpc":"2.0","id":1,"error":{"message":"x"}})",
        R"({"jsonrpc":"2.0","id":1,"error":{"code":1.5,"message":"x"}})",
        R"({"jsonrpc":"2.0","id":1,"error":{"code":1}})",
        R"([])",
    };
    for (const char* json : cases) {
        SCOPED_TRACE(json);
        EXPECT_THROW(JSONRPCResponse::fromJSON(JSONValue::parse(json)), JSONError);
    }
}

} // namespace
} // namespace morvane
