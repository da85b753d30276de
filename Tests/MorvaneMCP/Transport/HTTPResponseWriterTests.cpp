/*
 * Compares the exact bytes that serializedResponse and errorBody produce, so header order, line
 * ends and the computed Content-Length are all pinned.
 */
#include "MorvaneMCP/Transport/detail/HTTPResponseWriter.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace morvane {
namespace {

using HTTPResponseWriter::errorBody;
using HTTPResponseWriter::serializedResponse;

// Connection and Content-Length come from the writer: they appear although the first case does not
// give them, and replace the caller's values in the second. A stale length such as 999 would leave
// a client waiting for bytes that never come.
TEST(HTTPResponseWriterTests, ResponseIsStatusLineSortedHeadersBlankLineAndBody) {
    struct Case {
        const char* name;
        int status;
        std::string statusText;
        HTTPResponsePayload::Headers headers;
        std::string body;
        std::string bytes;
    };
    // Sorting covers the added headers as well: "Connection" goes before "Content-Length" because
    // n precedes t. In the last case é takes two bytes, which with CR LF makes 4.
    const std::vector<Case> cases = {
        {"headers sorted by character code",
         200,
         "OK",
         {{"Content-Type", "application/json"},
          {"Cache-Control", "no-store"},
          {"Vary", "Origin"},
          {"Access-Control-Allow-Origin", "null"},
          {"Mcp-Session-Id", "s"}},
         "{}",
         "HTTP/1.1 200 OK\r\n"
         "Access-Control-Allow-Origin: null\r\n"
         "Cache-Control: no-store\r\n"
         "Connection: close\r\n"
         "Content-Length: 2\r\n"
         "Content-Type: application/json\r\n"
         "Mcp-Session-Id: s\r\n"
         "Vary: Origin\r\n"
         "\r\n"
         "{}"},
        {"given length and connection are replaced",
         202,
         "Accepted",
         {{"Content-Length", "999"}, {"Connection", "keep-alive"}},
         "",
         "HTTP/1.1 202 Accepted\r\nConnection: close\r\nContent-Length: 0\r\n\r\n"},
        {"length counts bytes, not characters",
         400,
         "Bad Request",
         {},
         "\xc3\xa9\r\n",
         "HTTP/1.1 400 Bad Request\r\nConnection: close\r\nContent-Length: 4\r\n\r\n\xc3\xa9\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(serializedResponse(c.status, c.statusText, c.headers, c.body), c.bytes);
    }
}

TEST(HTTPResponseWriterTests, ErrorBodyIsCompactAndInsertsTheMessageAsItIs) {
    // Neither message needs JSON escaping, and the slash in the second is expected without a
    // backslash.
    EXPECT_EQ(errorBody("Payload too large"), R"({"error":"Payload too large"})");
    EXPECT_EQ(errorBody("Not Found. Use POST /mcp."), R"({"error":"Not Found. Use POST /mcp."})");
}

} // namespace
} // namespace morvane
