/*
 * Pins the text form of the transport kinds in both directions, as plain strings and as JSON
 * values, and checks that other input is refused. The plain reader answers nullopt for unknown
 * text, while the JSON reader throws and names the key it was given.
 */
#include "MorvaneCore/JSON/JSONDecoding.h"
#include "MorvaneCore/Models/MCPTransportKind.h"

#include <gtest/gtest.h>

namespace morvane {
namespace {

TEST(MCPTransportKindTests, RawValuesRoundTrip) {
    struct Case {
        MCPTransportKind kind;
        std::string_view raw;
    };
    const Case cases[] = {{MCPTransportKind::stdio, "stdio"}, {MCPTransportKind::http, "http"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.raw);
        EXPECT_EQ(rawValue(c.kind), c.raw);
        EXPECT_EQ(mcpTransportKindFromRawValue(c.raw), c.kind);
        EXPECT_EQ(toJSON(c.kind), JSONValue(c.raw));
        EXPECT_EQ(mcpTransportKindFromJSON(JSONValue(c.raw), "transport"), c.kind);
    }
}

TEST(MCPTransportKindTests, OnlyTheExactRawStringsAreKnown) {
    // These are near misses: other letter case, outer spaces, and "https", which merely begins
    // with a known value.
    for (std::string_view raw : {"", "STDIO", "Http", " stdio", "http ", "https", "sse"}) {
        SCOPED_TRACE(raw);
        EXPECT_EQ(mcpTransportKindFromRawValue(raw), std::nullopt);
        EXPECT_THROW(mcpTransportKindFromJSON(JSONValue(raw), "transport"), JSONDecodingError);
    }
}

TEST(MCPTransportKindTests, DecodingFailureNamesTheKey) {
    // The array holds a valid string, yet it is not unwrapped.
    const JSONValue notStrings[] = {JSONValue(1), JSONValue(true), JSONValue(nullptr),
                                    JSONValue::array({"stdio"})};
    for (const JSONValue& value : notStrings) {
        EXPECT_THROW(mcpTransportKindFromJSON(value, "transport"), JSONDecodingError);
    }
    // EXPECT_THROW cannot look at the message, so the exception is caught by hand.
    try {
        mcpTransportKindFromJSON(JSONValue("tcp"), "transport");
        FAIL() << "an unknown transport decoded";
    } catch (const JSONDecodingError& error) {
        EXPECT_NE(std::string(error.what()).find("\"transport\""), std::string::npos) << error.what();
    }
}

} // namespace
} // namespace morvane
