/*
 * Feeds byte strings to parseHTTPRequest and decodeChunkedBody and compares the results. The
 * parser has three outcomes, which the tests keep apart: a complete request, invalid with a
 * message, and incomplete, which means more bytes could still finish the request. Tables of named
 * cases hold the inputs, and completeRequest unwraps a result that has to be complete so that its
 * fields can be compared directly. The cases also pin the order of the checks: the blank line that
 * ends the head, then UTF-8, then the request line, and for the body chunked coding before
 * Content-Length.
 */
#include "MorvaneMCP/Transport/detail/HTTPRequestParser.h"

#include <gtest/gtest.h>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace morvane {

// Readable failures: gtest would otherwise print the variant's bytes.
void PrintTo(const HTTPParseResult& result, std::ostream* out) {
    // gtest finds PrintTo by argument-dependent lookup, so it has to stand in the result type's
    // own namespace; inside the unnamed namespace below it would not be found.
    if (result.isIncomplete()) {
        *out << "incomplete";
    } else if (const std::string* message = result.invalidMessage()) {
        *out << "invalid(" << *message << ")";
    } else {
        // The two other outcomes are ruled out by now, so request() is not null here.
        const ParsedHTTPRequest& request = *result.request();
        *out << "complete(" << request.method << " " << request.path << ", " << request.headers.size()
             << " headers, body \"" << request.body << "\")";
    }
}

namespace {

using HTTPRequestParser::decodeChunkedBody;
using HTTPRequestParser::parseHTTPRequest;

// Reports a non-fatal failure and returns an empty request when the bytes do not parse to a
// complete one. ASSERT macros cannot be used here because they return void, and carrying on lets
// the remaining cases of a table still run.
ParsedHTTPRequest completeRequest(std::string_view bytes) {
    const HTTPParseResult result = parseHTTPRequest(bytes);
    if (result.request() == nullptr) {
        ADD_FAILURE() << "not complete: " << testing::PrintToString(result);
        return {};
    }
    // Returned by value: the pointer leads into `result`, which ends with this function.
    return *result.request();
}

// The method is normalised while the path is left alone, so a handler may compare methods exactly
// but has to deal with the query and the case of the path itself.
TEST(HTTPRequestParserTests, RequestLineGivesUpperCasedMethodAndPathAsSent) {
    struct Case {
        const char* name;
        std::string bytes;
        std::string method;
        std::string path;
    };
    // Only the first two words count. "OPTIONS *" shows that the version may be missing, and the
    // "trailing words" case that surplus words do no harm. The accented method needs Unicode
    // upper-casing: an ASCII-only conversion would leave the é as it is and give "GéT".
    const std::vector<Case> cases = {
        {"lower-case method", "post /mcp HTTP/1.1\r\n\r\n", "POST", "/mcp"},
        {"query and case kept in the path", "GET /Health?probe=1&A=b HTTP/1.1\r\n\r\n", "GET",
         "/Health?probe=1&A=b"},
        {"runs of spaces between words", "  DeLeTe    /mcp   HTTP/1.1  \r\n\r\n", "DELETE", "/mcp"},
        {"no protocol version", "OPTIONS *\r\n\r\n", "OPTIONS", "*"},
        {"extra words ignored", "GET / HTTP/1.1 trailing words\r\n\r\n", "GET", "/"},
        {"non-ASCII method upper-cased in full", "gét /x HTTP/1.1\r\n\r\n", "GÉT", "/x"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ParsedHTTPRequest request = completeRequest(c.bytes);
        EXPECT_EQ(request.method, c.method);
        EXPECT_EQ(request.path, c.path);
    }
}

// Invalid is final, unlike incomplete: more bytes cannot repair these heads, since each already
// has its blank line.
TEST(HTTPRequestParserTests, UnservableHeadsAreInvalid) {
    struct Case {
        const char* name;
        std::string bytes;
        std::string message;
    };
    // Two messages tell the causes apart: fewer than two words in the request line, or a head that
    // is not UTF-8. The byte cases cover different ways to break UTF-8: \xff never occurs in it,
    // \xc3 lacks its second byte, \xc0\xaf spells "/" in two bytes instead of one, and
    // \xed\xa0\x80 encodes the surrogate U+D800.
    const std::vector<Case> cases = {
        {"one word", "GET\r\n\r\n", "Invalid HTTP request line"},
        {"one word followed by headers", "GET\r\nHost: localhost\r\n\r\n", "Invalid HTTP request line"},
        {"empty head", "\r\n\r\nbody", "Invalid HTTP request line"},
        {"spaces only", "    \r\n\r\n", "Invalid HTTP request line"},
        {"tab is not a word separator", "GET\t/mcp\r\n\r\n", "Invalid HTTP request line"},
        {"invalid byte in a header", "GET / HTTP/1.1\r\nX-A: \xff\r\n\r\n", "Malformed HTTP headers"},
        {"truncated sequence in the path", "GET /\xc3 HTTP/1.1\r\n\r\n", "Malformed HTTP headers"},
        {"overlong encoding", "GET /\xc0\xaf HTTP/1.1\r\n\r\n", "Malformed HTTP headers"},
        {"encoded surrogate", "GET /\xed\xa0\x80 HTTP/1.1\r\n\r\n", "Malformed HTTP headers"},
        // UTF-8 is checked before the request line is looked at.
        {"one word that is not UTF-8", "\xfe\r\n\r\n", "Malformed HTTP headers"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(parseHTTPRequest(c.bytes), HTTPParseResult::invalid(c.message));
    }
}

// The UTF-8 check has to stop at the blank line: a body may be cut in the middle of a character
// while it is still arriving, or may not be text at all.
TEST(HTTPRequestParserTests, BytesAfterTheHeadAreNotCheckedForUTF8) {
    const ParsedHTTPRequest request =
        completeRequest("POST /mcp HTTP/1.1\r\nContent-Length: 2\r\n\r\n\xff\xfe");
    EXPECT_EQ(request.body, "\xff\xfe");
}

// The end of the head is looked for before anything is judged, so a lone "GET" waits here although
// the same word followed by a blank line is invalid.
TEST(HTTPRequestParserTests, HeadWithoutItsBlankLineIsIncomplete) {
    // Only CR LF CR LF ends a head. Two bare line feeds do not, nor do the same four characters in
    // another order, as in the last case.
    for (const std::string bytes : {"", "GET", "GET / HTTP/1.1\r\n", "GET / HTTP/1.1\r\nHost: x\r\n\r",
                                    "GET / HTTP/1.1\n\n", "GET\r\n\n\r"}) {
        SCOPED_TRACE(bytes);
        EXPECT_EQ(parseHTTPRequest(bytes), HTTPParseResult::incomplete());
    }
}

// Each case puts one line into an otherwise fixed request and compares the whole header map, so a
// line that must be ignored shows up as an empty map.
TEST(HTTPRequestParserTests, HeaderLinesAreSplitAtTheFirstColonAfterTheName) {
    struct Case {
        const char* name;
        std::string line;
        ParsedHTTPRequest::Headers headers;
    };
    // The split comes before the trimming, which explains some close pairs. "Host: " has a space
    // after its colon and gives an empty value, while "X-Empty:" has nothing there and gives no
    // header at all. In the same way " : v" keeps its header under an empty name, because the name
    // was one space when the line was split. "::a: b" loses its leading colons, but in "a::b" the
    // second colon belongs to the value.
    const std::vector<Case> cases = {
        {"plain", "Host: localhost", {{"host", "localhost"}}},
        {"name lower-cased, value case kept", "MCP-Session-ID: AbC", {{"mcp-session-id", "AbC"}}},
        {"colons inside the value", "Host: localhost:48621", {{"host", "localhost:48621"}}},
        {"empty value after trimming", "Host: ", {{"host", ""}}},
        {"nothing after the colon", "X-Empty:", {}},
        {"no colon", "NoColonHere", {}},
        {"colon only", ":", {}},
        {"leading colons skipped", "::a: b", {{"a", "b"}}},
        {"second colon starts the value", "a::b", {{"a", ":b"}}},
        {"tabs and spaces trimmed from both",
         " \tAccept \t:\t text/event-stream \t",
         {{"accept", "text/event-stream"}}},
        {"no-break space trimmed", "X-A:\xc2\xa0value\xc2\xa0", {{"x-a", "value"}}},
        {"white space only as name", " : v", {{"", "v"}}},
        {"non-ASCII name lower-cased", "X-ÄÖ: 1", {{"x-äö", "1"}}},
        // Values are echoed into response headers: no line break may survive in one.
        {"bare line feed becomes a space",
         "Origin: http://localhost/\nX-Injected: 1",
         {{"origin", "http://localhost/ X-Injected: 1"}}},
        {"bare carriage return becomes a space",
         "Mcp-Session-Id: abc\rSet-Cookie: x=1",
         {{"mcp-session-id", "abc Set-Cookie: x=1"}}},
        {"NUL becomes a space", std::string("X-A: a\0b", 8), {{"x-a", "a b"}}},
        {"line break at the end is trimmed away", "X-A: a\n", {{"x-a", "a"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ParsedHTTPRequest request = completeRequest("GET / HTTP/1.1\r\n" + c.line + "\r\n\r\n");
        EXPECT_EQ(request.headers, c.headers);
    }
}

// Names are stored in lower case, so two spellings of one name share an entry and the later line
// wins.
TEST(HTTPRequestParserTests, LaterHeaderLineReplacesEarlierOneAndLookupIgnoresCase) {
    const ParsedHTTPRequest request = completeRequest("POST /mcp HTTP/1.1\r\n"
                                                      "Content-Length: 1\r\n"
                                                      "X-Other: kept\r\n"
                                                      "content-LENGTH: 3\r\n"
                                                      "\r\n"
                                                      "abcdef");
    // The body length follows the surviving value too: 3 gives "abc", where the first line's 1
    // would have given "a".
    EXPECT_EQ(request.body, "abc");
    ASSERT_NE(request.header("CONTENT-length"), nullptr);
    EXPECT_EQ(*request.header("CONTENT-length"), "3");
    ASSERT_NE(request.header("X-Other"), nullptr);
    EXPECT_EQ(*request.header("x-other"), "kept");
    // A header that was not sent is a null pointer, which differs from one sent with an empty
    // value.
    EXPECT_EQ(request.header("host"), nullptr);
}

// A readable length either cuts the rest or makes the request wait. An unreadable one is treated
// as if the header were absent, so the request completes with all bytes present.
TEST(HTTPRequestParserTests, ContentLengthCutsOrAwaitsTheBody) {
    struct Case {
        const char* name;
        std::string length;
        std::string rest;
        std::optional<std::string> body; // absent: incomplete
    };
    // Signs are part of the number: "+3" reads as 3 and "-0" as 0, while "-1" is refused. The two
    // huge lengths differ on purpose: 9223372036854775807 is the largest signed 64-bit value and
    // waits, which arithmetic that added the head's size to it would get wrong by overflowing; the
    // twenty nines do not fit and so count as unreadable.
    const std::vector<Case> cases = {
        {"longer rest is cut", "5", "0123456789", "01234"},
        {"exact", "10", "0123456789", "0123456789"},
        {"short rest waits", "10", "01234", std::nullopt},
        {"zero", "0", "abc", ""},
        {"plus sign", "+3", "abcdef", "abc"},
        {"minus zero is not negative", "-0", "abc", ""},
        {"not a number: whole rest", "abc", "abcdef", "abcdef"},
        {"negative: whole rest", "-1", "abcdef", "abcdef"},
        {"trailing garbage: whole rest", "3x", "abcdef", "abcdef"},
        {"two signs: whole rest", "+-3", "abcdef", "abcdef"},
        {"hexadecimal is not decimal", "0x3", "abcdef", "abcdef"},
        {"beyond 64 bits: whole rest", "99999999999999999999", "abc", "abc"},
        {"huge but valid waits", "9223372036854775807", "abc", std::nullopt},
        {"empty value: whole rest", "", "abc", "abc"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const HTTPParseResult result =
            parseHTTPRequest("POST /mcp HTTP/1.1\r\nContent-Length: " + c.length + "\r\n\r\n" + c.rest);
        if (!c.body) {
            EXPECT_EQ(result, HTTPParseResult::incomplete());
        } else {
            ASSERT_NE(result.request(), nullptr) << testing::PrintToString(result);
            EXPECT_EQ(result.request()->body, *c.body);
        }
    }
}

// With no length to wait for, the request is complete as soon as its head is.
TEST(HTTPRequestParserTests, WithoutLengthOrChunkingTheWholeRestIsTheBody) {
    EXPECT_EQ(completeRequest("GET / HTTP/1.1\r\n\r\n").body, "");
    // The first blank line ends the head; the second one belongs to the body and must not end it.
    EXPECT_EQ(completeRequest("POST /mcp HTTP/1.1\r\nHost: x\r\n\r\n{\"a\":1}\r\n\r\nmore").body,
              "{\"a\":1}\r\n\r\nmore");
}

TEST(HTTPRequestParserTests, ChunkedTransferEncodingIsDecodedBeforeContentLength) {
    struct Case {
        const char* name;
        std::string encoding;
        std::string rest;
        std::optional<std::string> body; // absent: incomplete
    };
    // An undecodable body is incomplete, not invalid, so "zz" as a size waits just like a missing
    // final CR LF. For "identity" the Content-Length of 3 applies again and keeps "5", CR and LF.
    const std::vector<Case> cases = {
        {"one chunk", "chunked", "5\r\nhello\r\n0\r\n\r\n", "hello"},
        {"listed after another coding", "gzip, chunked", "5\r\nhello\r\n0\r\n\r\n", "hello"},
        {"case-insensitive", "Chunked", "5\r\nhello\r\n0\r\n\r\n", "hello"},
        {"without the final CR LF", "chunked", "5\r\nhello\r\n0\r\n", std::nullopt},
        {"bad size waits", "chunked", "zz\r\nhello\r\n0\r\n\r\n", std::nullopt},
        {"identity is not chunked: the length cuts", "identity", "5\r\nhello\r\n0\r\n\r\n", "5\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The Content-Length would cut the body elsewhere: chunking wins.
        const HTTPParseResult result =
            parseHTTPRequest("POST /mcp HTTP/1.1\r\nTransfer-Encoding: " + c.encoding +
                             "\r\nContent-Length: 3\r\n\r\n" + c.rest);
        if (!c.body) {
            EXPECT_EQ(result, HTTPParseResult::incomplete());
        } else {
            ASSERT_NE(result.request(), nullptr) << testing::PrintToString(result);
            EXPECT_EQ(result.request()->body, *c.body);
        }
    }
}

// The decoder returns the joined chunk data or nothing. Nothing stands both for data still to come
// and for a size that cannot be read; the caller cannot tell them apart.
TEST(HTTPRequestParserTests, DecodeChunkedBody) {
    struct Case {
        const char* name;
        std::string bytes;
        std::optional<std::string> body; // absent: none
    };
    const std::string big(300, 'x');
    // Sizes are hexadecimal: 12c is 1*256 + 2*16 + 12 = 300, the length of `big`. Data is taken by
    // count and not by searching for CR LF, so a chunk may hold line breaks, and the two bytes
    // after it are skipped whatever they are, as "XY" shows. They must have arrived, though:
    // "hello" with half its CR LF still gives nothing. After the size line of the last chunk two
    // more bytes are required, again without a look at their values.
    const std::vector<Case> cases = {
        {"one chunk", "5\r\nhello\r\n0\r\n\r\n", "hello"},
        {"several chunks", "3\r\nabc\r\n2\r\nde\r\n1\r\nf\r\n0\r\n\r\n", "abcdef"},
        {"hexadecimal sizes in either case", "12c\r\n" + big + "\r\n0\r\n\r\n", big},
        {"upper-case hex", "A\r\n0123456789\r\n0\r\n\r\n", "0123456789"},
        {"chunk data may hold CR LF", "4\r\n\r\n\r\n\r\n0\r\n\r\n", "\r\n\r\n"},
        {"extension ignored", "5;name=value\r\nhello\r\n0\r\n\r\n", "hello"},
        {"leading semicolon skipped", ";5\r\nhello\r\n0\r\n\r\n", "hello"},
        {"spaces around the size", " 5 \r\nhello\r\n0\r\n\r\n", "hello"},
        {"plus sign", "+5\r\nhello\r\n0\r\n\r\n", "hello"},
        {"trailers and anything after the last chunk not examined", "5\r\nhello\r\n0\r\nX-T: 1\r\n\r\n",
         "hello"},
        {"two bytes after the last size line suffice", "5\r\nhello\r\n0\r\nzz", "hello"},
        {"empty body", "0\r\n\r\n", ""},
        {"chunk's closing CR LF is not checked", "5\r\nhelloXY0\r\n\r\n", "hello"},
        {"nothing", "", std::nullopt},
        {"size line without CR LF", "5", std::nullopt},
        {"chunk not fully arrived", "5\r\nhel", std::nullopt},
        {"chunk without its closing CR LF", "5\r\nhello", std::nullopt},
        {"chunk with half its closing CR LF", "5\r\nhello\r", std::nullopt},
        {"no last chunk", "5\r\nhello\r\n", std::nullopt},
        {"last chunk with one byte after", "5\r\nhello\r\n0\r\n\r", std::nullopt},
        {"not hexadecimal", "zz\r\nhello\r\n0\r\n\r\n", std::nullopt},
        {"negative", "-1\r\nhello\r\n0\r\n\r\n", std::nullopt},
        {"empty size line", "\r\nhello\r\n0\r\n\r\n", std::nullopt},
        {"semicolons only", ";;\r\n0\r\n\r\n", std::nullopt},
        {"size line not UTF-8", "5\xff\r\nhello\r\n0\r\n\r\n", std::nullopt},
        {"largest 64-bit size", "7fffffffffffffff\r\nhello\r\n0\r\n\r\n", std::nullopt},
        {"size beyond 64 bits", "10000000000000000\r\nhello\r\n0\r\n\r\n", std::nullopt},
        {"0x prefix does not read", "0x5\r\nhello\r\n0\r\n\r\n", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(decodeChunkedBody(c.bytes), c.body);
    }
}

// A connection may deliver a request in pieces of any size. Completing on a shorter prefix would
// hand over a cut body, and calling a prefix invalid would refuse a good request.
TEST(HTTPRequestParserTests, RequestArrivingPieceByPieceCompletesOnlyAtItsLastByte) {
    // The chunks of 4 and 3 bytes join to the same 7-byte body that the second request declares by
    // length, so one set of checks serves both.
    const std::string chunked = "POST /mcp HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n"
                                "4\r\n{\"a\"\r\n3\r\n:1}\r\n0\r\n\r\n";
    const std::string sized = "POST /mcp HTTP/1.1\r\nContent-Length: 7\r\n\r\n{\"a\":1}";
    for (const std::string& whole : {chunked, sized}) {
        SCOPED_TRACE(whole);
        // Stops one byte short of the whole, and starts at the empty prefix, which has to wait as
        // well.
        for (std::size_t length = 0; length < whole.size(); ++length) {
            ASSERT_EQ(parseHTTPRequest(std::string_view(whole).substr(0, length)),
                      HTTPParseResult::incomplete())
                << "prefix of " << length << " bytes";
        }
        const ParsedHTTPRequest request = completeRequest(whole);
        EXPECT_EQ(request.body, "{\"a\":1}");
        EXPECT_EQ(request.method, "POST");
    }
}

} // namespace
} // namespace morvane
