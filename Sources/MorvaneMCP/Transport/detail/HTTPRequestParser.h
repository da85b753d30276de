#pragma once

#include "MorvaneMCP/Transport/HTTPParseResult.h"

#include <optional>
#include <string>
#include <string_view>

// The HTTP/1.1 request reader of the loopback transport: pure functions over the bytes received
// so far. They never fail; bytes that cannot become a request either wait for more or are invalid.
namespace morvane::HTTPRequestParser {

// Parses the whole buffer from its first byte. `incomplete` until the head's CR LF CR LF has
// arrived and, after it, the body announced by "Transfer-Encoding: chunked" or "Content-Length";
// without either header the rest of the buffer is the body. `invalid` ("Malformed HTTP headers",
// "Invalid HTTP request line") only for a head that can never be served.
HTTPParseResult parseHTTPRequest(std::string_view bytes);

// The body of a chunked transfer coding, or absent while it is incomplete. Malformed chunk
// sizes also give absent: they look like a body that has not fully arrived. Chunk extensions
// and trailers are ignored; the bytes after the last chunk are not examined.
std::optional<std::string> decodeChunkedBody(std::string_view bytes);

} // namespace morvane::HTTPRequestParser
