/*
 * Pins how a JSON-RPC id is read from JSON and written back: integers and texts are accepted and
 * stay distinct even when their digits match, while other kinds of value raise JSONError.
 */
#include "MorvaneMCP/Protocol/JSONRPCID.h"

#include <gtest/gtest.h>

namespace morvane {
namespace {

TEST(JSONRPCIDTests, ReadsIntegersAndTextsOnly) {
    struct Case {
        const char* name;
        const char* json;
        std::optional<JSONRPCID> expected; // absent: the read fails
    };
    // The largest 64-bit integer must come through exactly; read by way of a double it would round
    // up to 2^63.
    const Case cases[] = {
        {"integer", "7", JSONRPCID(7)},
        {"negative integer", "-12", JSONRPCID(-12)},
        {"largest integer", "9223372036854775807", JSONRPCID(INT64_MAX)},
        {"text", "\"7\"", JSONRPCID("7")},
        {"empty text", "\"\"", JSONRPCID("")},
        {"fraction", "1.5", std::nullopt},
        {"boolean", "true", std::nullopt},
        {"array", "[1]", std::nullopt},
        {"object", "{}", std::nullopt},
        {"null", "null", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        JSONValue value = JSONValue::parse(c.json);
        if (c.expected) {
            EXPECT_EQ(JSONRPCID::fromJSON(value), *c.expected);
        } else {
            // Catching by hand lets the message be compared, and ADD_FAILURE reports a read that
            // returns without throwing.
            try {
                JSONRPCID::fromJSON(value);
                ADD_FAILURE() << "read " << c.json;
            } catch (const JSONError& error) {
                EXPECT_STREQ(error.what(), "JSON-RPC id must be int or string");
            }
        }
    }
}

TEST(JSONRPCIDTests, IntegerAndTextWithSameDigitsDifferAndWriteBare) {
    EXPECT_NE(JSONRPCID(1), JSONRPCID("1"));
    EXPECT_EQ(JSONRPCID(1).toJSON().serialized(), "1");
    EXPECT_EQ(JSONRPCID("1").toJSON().serialized(), "\"1\"");
    // The serializer writes "/" as "\/", in ids as in other texts.
    EXPECT_EQ(JSONRPCID("a/b").toJSON().serialized(), "\"a\\/b\"");
    ASSERT_NE(JSONRPCID(4).intValue(), nullptr);
    EXPECT_EQ(*JSONRPCID(4).intValue(), 4);
    EXPECT_EQ(JSONRPCID(4).stringValue(), nullptr);
}

} // namespace
} // namespace morvane
